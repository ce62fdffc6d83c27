// Accepting devices into slots and noticing idle devices that go away.
#include <algorithm>
#include <cstdio>
#include <string>

#include "connections/CKivo3DlgImp.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/Listener.h"
#include "platform/Socket.h"
#include "session/DownloadSession.h"
#include "session/WindowMessages.h"

namespace kivo {
namespace {

// Keep-alive while a device waits idle in its slot: (on, idle ms, interval ms).
constexpr std::uint32_t kIdleKeepAliveMs = 2000;
constexpr std::uint32_t kIdleKeepAliveIntervalMs = 200;
// A refused peer is logged at most once in this time, and at most this many peers
// are remembered for it (a flood of addresses cannot grow the table without bound).
constexpr std::uint64_t kRefusedLogEveryMs = 60000;
constexpr std::size_t kMaxRefusedRemembered = 1024;

platform::LPARAM EventOf(platform::LPARAM lParam) { return lParam & 0xFFFF; }

}  // namespace

int CKivo3DlgImp::OnAccept(int socket, platform::LPARAM lParam) {
  m_windowThread.Assume();
  if (EventOf(lParam) != platform::SocketNotifier::kAcceptEvent) return 0;
  if (!m_bListening || socket != m_listenSocket) return 0;
  // During a run the connection stays queued; the completion rearms the listener.
  if (!m_bAccepting) return 0;

  int error = 0;
  std::string peer;
  int accepted = m_notifier.Accept(m_listenSocket, &error, &peer);
  if (accepted < 0) {
    if (error != EAGAIN) Log("accept() Error");  // EAGAIN: an earlier event took it
    return 0;
  }
  if (!Admit(accepted, peer)) return 0;
  accepted = AwayFromLineSockets(accepted);
  if (accepted < 0) {
    Log("accept() Error");
    return 0;
  }
  if (!m_notifier.WatchConnected(accepted)) {
    Log("client_sock WSAAsyncSelect() Error");
    platform::ShutdownAndClose(accepted);  // unwatched, it could never be closed
    return -1;
  }
  // An open descriptor is never handed out twice, so the new socket cannot already
  // sit in a slot: the first free slot takes it.
  for (int slot = 0; slot < m_nSlots; ++slot) {
    if (m_slotSockets[static_cast<std::size_t>(slot)] == -1) {
      AcceptInto(slot, accepted, peer);
      return 0;
    }
  }
  KeepSlotless(accepted, peer);
  return 0;
}

void CKivo3DlgImp::AcceptInto(int slot, int socket, const std::string& peer) {
  const auto index = static_cast<std::size_t>(slot);
  m_slotSockets[index] = socket;
  {
    platform::MutexLock hold(m_slotMapLock);
    m_socketToSlot[socket] = slot;
  }
  const std::int32_t deviceId = DeviceIdFromAddress(peer);
  m_slotIds[index] = deviceId;
  if (!platform::SetKeepAlive(socket, true, kIdleKeepAliveMs, kIdleKeepAliveIntervalMs)) {
    platform::ShowMessageBox("keepAlive on error");
  }
  SendSlotState(socket, deviceId, peer.c_str(), kSlotConnected);
  if (m_bLineArmed) StartLineSession(slot);
}

bool CKivo3DlgImp::Admit(int socket, const std::string& peer) {
  if (m_peerFilter.Allows(peer)) return true;
  platform::ShutdownAndClose(socket);  // never watched, never in a slot
  const std::uint64_t now = platform::TickMs();
  auto it = m_refusedLoggedMs.find(peer);
  if (it != m_refusedLoggedMs.end() && now - it->second < kRefusedLogEveryMs) return false;
  if (it == m_refusedLoggedMs.end() && m_refusedLoggedMs.size() >= kMaxRefusedRemembered) {
    std::erase_if(m_refusedLoggedMs,
                  [now](const auto& entry) { return now - entry.second >= kRefusedLogEveryMs; });
    if (m_refusedLoggedMs.size() >= kMaxRefusedRemembered) return false;  // told enough
  }
  m_refusedLoggedMs[peer] = now;
  char text[96];
  std::snprintf(text, sizeof text, "Connection from %s refused: not an allowed peer",
                peer.c_str());
  Log(text);
  return false;
}

int CKivo3DlgImp::AwayFromLineSockets(int socket) {
  // A line session closes its socket before its last reports, which name that
  // descriptor number until the slot is reaped. A new connection given the same
  // number would receive them: it is moved to a number no session still reports
  // under (the numbers passed over stay taken until the move is done).
  std::vector<int> passedOver;
  while (socket >= 0 && LineSessionReportsUnder(socket)) {
    passedOver.push_back(socket);
    socket = platform::DuplicateDescriptor(socket);
  }
  for (int fd : passedOver) platform::CloseDescriptor(fd);
  return socket;
}

bool CKivo3DlgImp::LineSessionReportsUnder(int fd) const {
  for (int slot = 0; slot < m_nSlots; ++slot) {
    const auto index = static_cast<std::size_t>(slot);
    if (m_lineWorkers[index] && m_slotSockets[index] == fd) return true;
  }
  return false;
}

void CKivo3DlgImp::KeepSlotless(int socket, const std::string& peer) {
  if (static_cast<int>(m_slotless.size()) >= kMaxSlotlessConnections) {
    CloseConnection(socket);
    char text[96];
    std::snprintf(text, sizeof text, "No free slot: connection from %s closed", peer.c_str());
    Log(text);
    return;
  }
  // Waits without a slot until it closes or, in line mode, a slot is freed.
  m_slotless.push_back({socket, peer});
}

int CKivo3DlgImp::OnClose(int socket, platform::LPARAM lParam) {
  m_windowThread.Assume();
  if (EventOf(lParam) != platform::SocketNotifier::kCloseEvent) return 0;
  const auto waiting = std::find_if(m_slotless.begin(), m_slotless.end(),
                                    [socket](const Waiting& w) { return w.socket == socket; });
  if (waiting != m_slotless.end()) {
    // No session owns a slotless connection, during a run or not.
    m_slotless.erase(waiting);
    CloseConnection(socket);
    return 0;
  }
  if (!m_bAccepting) return 0;  // the run's sessions own the slots' sockets
  const int found = SlotOfSocket(socket);
  if (found == m_nSlots) return 0;
  const auto slot = static_cast<std::size_t>(found);
  // A line session owns its socket; an event queued before it started is stale.
  if (m_lineWorkers[slot]) return 0;
  // The map keeps entries of freed slots; only the slot's current socket frees it.
  // Anything else is a late event for a descriptor the manager no longer holds.
  if (m_slotSockets[slot] != socket) return 0;
  SendSlotState(socket, m_slotIds[slot], "Removed!!", kSlotRemoved);
  m_slotSockets[slot] = -1;
  m_slotIds[slot] = 0;
  CloseConnection(socket);
  return 0;
}

}  // namespace kivo
