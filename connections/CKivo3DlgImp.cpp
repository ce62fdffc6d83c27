// Construction, the listening socket and the manager's answers about its slots.
#include "connections/CKivo3DlgImp.h"

#include "platform/Alerts.h"
#include "platform/Listener.h"
#include "platform/Socket.h"
#include "platform/Utf8.h"
#include "session/SocketThread.h"
#include "session/StatusReport.h"
#include "session/WindowMessages.h"

namespace kivo {
namespace {

constexpr int kNoListenPort = 1;  // a TcpPort of 1 opens no listening socket

struct ListenFailure {
  platform::ListenStage stage;
  const char* text;
};
// Maps each failing stage of OpenTcpListener to its message-box text. A failed stage missing from
// this table shows no box, but Listen still returns -1.
constexpr ListenFailure kListenFailures[] = {
    {platform::ListenStage::kSocket, "socket() 실패하였습니다."},
    {platform::ListenStage::kBind, "bind() 실패하였습니다."},
    {platform::ListenStage::kListen, "listen() 실패하였습니다."},
};
constexpr const char* kNotifyFailureText = "WSAAsyncSelect() 실패하였습니다.";

}  // namespace

// Every per-slot vector is sized here once to nSlots. m_slotTotals can never be resized later,
// because atomics cannot be moved.
CKivo3DlgImp::CKivo3DlgImp(platform::Window* mainWnd, int nSlots)
    : m_hMainWnd(mainWnd),
      m_slotSockets(static_cast<std::size_t>(nSlots), -1),
      m_slotIds(static_cast<std::size_t>(nSlots), 0),
      m_slotTotals(static_cast<std::size_t>(nSlots)),
      m_nSlots(nSlots),
      m_notifier(mainWnd, UM_SOCKET_EVENT),
      m_lineWorkers(static_cast<std::size_t>(nSlots)),
      m_lineWaiters(static_cast<std::size_t>(nSlots)) {}

CKivo3DlgImp::~CKivo3DlgImp() {
  // The supervisor is joined first so that it stops using the batch workers before m_threads
  // destroys them.
  if (m_supervisor.joinable()) m_supervisor.join();
  m_threads.clear();
  // Each waiter holds a raw pointer to its slot's SocketThread, so every waiter is joined before
  // m_lineWorkers is cleared below.
  for (std::thread& waiter : m_lineWaiters) {
    if (waiter.joinable()) waiter.join();
  }
  for (std::size_t slot = 0; slot < m_lineWorkers.size(); ++slot) {
    if (m_lineWorkers[slot]) m_slotSockets[slot] = -1;  // the worker closes it
  }
  m_lineWorkers.clear();
  for (int& socket : m_slotSockets) {
    if (socket != -1) CloseConnection(socket);
    socket = -1;
  }
  // Connections waiting without a slot are still open and are closed here as well.
  for (const Waiting& waiting : m_slotless) CloseConnection(waiting.socket);
  m_slotless.clear();
  if (m_listenSocket >= 0) {
    m_notifier.Unwatch(m_listenSocket);
    platform::ShutdownAndClose(m_listenSocket);
  }
}

int CKivo3DlgImp::Listen(int port) {
  m_windowThread.Assume();
  // If a socket is already listening, it is kept, so a second call cannot replace it.
  if (port == kNoListenPort || m_bListening) return 0;
  platform::ListenResult opened = platform::OpenTcpListener(port, m_listenAddress);
  if (opened.stage != platform::ListenStage::kOk) {
    // The description's own text first, then where and why, so the operator can act.
    const std::string where = (m_listenAddress == 0 ? std::string("0.0.0.0")
                                                    : FormatIpv4(m_listenAddress)) +
                              ":" + std::to_string(port);
    for (const ListenFailure& failure : kListenFailures) {
      if (failure.stage == opened.stage) {
        platform::ShowMessageBox(std::string(failure.text) + " (" + where + ": " +
                                 platform::ErrorText(opened.error) + ")");
      }
    }
    return -1;
  }
  // If the notifier cannot watch the new descriptor, it is closed and m_listenSocket stays -1, so
  // a later Listen can try again.
  if (!m_notifier.WatchListening(opened.fd)) {
    platform::ShutdownAndClose(opened.fd);
    platform::ShowMessageBox(kNotifyFailureText);
    return -1;
  }
  m_listenSocket = opened.fd;
  m_bListening = true;
  return 0;
}

int CKivo3DlgImp::ListeningPort() const {
  m_windowThread.Assume();
  // The port is read from the socket itself, so after Listen(0) this reports the port the system
  // chose.
  return m_bListening ? platform::LocalPort(m_listenSocket) : -1;
}

int CKivo3DlgImp::SlotOfSocket(int socket) const {
  // Workers call this off the window thread, so the map is read under its own lock. An unknown
  // socket yields m_nSlots, one past the last slot: 8 when there are 8 slots.
  platform::MutexLock hold(m_slotMapLock);
  auto it = m_socketToSlot.find(socket);
  return it == m_socketToSlot.end() ? m_nSlots : it->second;
}

std::uint64_t CKivo3DlgImp::SlotTotal(int slot, std::uint64_t value) {
  // An out-of-range slot stores nothing and reads 0. Because a value of 0 only reads, SlotTotal(2,
  // 5000) followed by SlotTotal(2, 0) returns 5000.
  if (slot < 0 || slot >= m_nSlots) return 0;
  std::atomic<std::uint64_t>& total = m_slotTotals[static_cast<std::size_t>(slot)];
  if (value != 0) total.store(value);
  return total.load();
}

void CKivo3DlgImp::ClearSlotTotals(int slot) {
  for (std::size_t index = 0; index < m_slotTotals.size(); ++index) {
    // A slot outside 0 to size-1, other than -1, matches no index and clears nothing.
    if (slot == -1 || index == static_cast<std::size_t>(slot)) m_slotTotals[index].store(0);
  }
}

bool CKivo3DlgImp::IsRunning() const {
  m_windowThread.Assume();
  return !m_bAccepting || LineSessions() > 0;
}

int CKivo3DlgImp::SlotlessCount() const {
  m_windowThread.Assume();
  return static_cast<int>(m_slotless.size());
}

int CKivo3DlgImp::ConnectedCount() const {
  m_windowThread.Assume();
  int count = 0;
  // Only sockets that hold a slot are counted; connections waiting without one are counted by
  // SlotlessCount.
  for (int socket : m_slotSockets) count += socket != -1 ? 1 : 0;
  return count;
}

void CKivo3DlgImp::Log(const char* text) {
  StatusReport report;
  platform::CopyUtf8Chars(text, kStatusTextChars, report.text, sizeof report.text);
  // The report lives on this stack, so its address is handed over with Send, which returns only
  // after the window has handled it.
  m_hMainWnd->Send(UM_LOG, reinterpret_cast<platform::WPARAM>(&report), 0);
}

void CKivo3DlgImp::SendSlotState(int socket, int deviceId, const char* text, int state) {
  StatusReport report;
  report.socket = socket;
  report.deviceId = deviceId;
  report.value1 = state;
  platform::CopyUtf8Chars(text, kStatusTextChars, report.text, sizeof report.text);
  m_hMainWnd->Send(UM_SLOT_STATE, reinterpret_cast<platform::WPARAM>(&report), 0);
}

void CKivo3DlgImp::CloseConnection(int socket) {
  // The socket is unwatched before it is closed, so that no notification arrives for a closed
  // descriptor number.
  m_notifier.Unwatch(socket);
  platform::ShutdownAndClose(socket);
}

}  // namespace kivo
