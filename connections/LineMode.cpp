// Line mode: every device that takes a slot starts its own session at once, and its
// slot is freed as soon as that session ends, independently of the other slots.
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

constexpr std::uint32_t kLineKeepAliveMs = 300000;  // as in a batch run: off
constexpr std::uint32_t kLineKeepAliveIntervalMs = 2000;

}  // namespace

int CKivo3DlgImp::ArmLine(const DownloadSettings& settings) {
  m_windowThread.Assume();
  if (!m_bAccepting) {  // a batch run is in progress
    Log("Start request ignored: a run is in progress.");
    return -1;
  }
  m_lineSettings = settings;
  m_bLineArmed = true;
  int started = 0;
  for (int slot = 0; slot < m_nSlots; ++slot) {
    const auto index = static_cast<std::size_t>(slot);
    if (m_slotSockets[index] != -1 && !m_lineWorkers[index]) {
      StartLineSession(slot);
      ++started;
    }
  }
  return started;
}

void CKivo3DlgImp::AbortLine() {
  m_windowThread.Assume();
  m_bLineArmed = false;
  for (int slot = 0; slot < m_nSlots; ++slot) {
    const auto index = static_cast<std::size_t>(slot);
    if (m_lineWorkers[index]) platform::ShutdownConnection(m_slotSockets[index]);
  }
}

void CKivo3DlgImp::EndLine() {
  m_windowThread.Assume();
  AbortLine();
  for (int slot = 0; slot < m_nSlots; ++slot) {
    const auto index = static_cast<std::size_t>(slot);
    if (!m_lineWorkers[index]) continue;
    m_lineWorkers[index]->Wait();
    (void)OnLineDeviceEnded(slot, nullptr, 0);  // the worker has ended: it is reaped
  }
}

void CKivo3DlgImp::StopLine() {
  m_windowThread.Assume();
  m_bLineArmed = false;
}

bool CKivo3DlgImp::LineArmed() const {
  m_windowThread.Assume();
  return m_bLineArmed;
}

int CKivo3DlgImp::LineSessions() const {
  m_windowThread.Assume();
  int count = 0;
  for (const auto& worker : m_lineWorkers) count += worker ? 1 : 0;
  return count;
}

void CKivo3DlgImp::StartLineSession(int slot) {
  const auto index = static_cast<std::size_t>(slot);
  const int socket = m_slotSockets[index];
  m_notifier.Unwatch(socket);  // from now on the session owns it, and sees the peer go
  if (!platform::SetKeepAlive(socket, false, kLineKeepAliveMs, kLineKeepAliveIntervalMs)) {
    platform::ShowMessageBox("keepAlive off error");
  }
  std::unique_ptr<SocketThread> worker = CreateWorker(slot, socket, m_lineSettings);
  if (!worker) {
    // CreateWorker closed the socket: the device gets its verdict and the slot is
    // free again.
    StatusReport report;
    report.socket = socket;
    report.deviceId = m_slotIds[index];
    report.value1 = 2;
    platform::CopyUtf8Chars("FAIL! (no worker could be started)", kStatusTextChars, report.text,
                            sizeof report.text);
    m_hMainWnd->Send(UM_DOWNLOAD_FAIL, reinterpret_cast<platform::WPARAM>(&report), 0);
    SendSlotState(socket, m_slotIds[index], "Removed!!", kSlotRemoved);
    m_slotSockets[index] = -1;
    m_slotIds[index] = 0;
    ClearSlotTotals(slot);
    return;
  }
  if (m_lineWaiters[index].joinable()) m_lineWaiters[index].join();  // the last one's, done
  SocketThread* running = worker.get();
  m_lineWorkers[index] = std::move(worker);
  platform::Window* window = m_hMainWnd;
  // The waiter resumes the worker off the window's thread (the worker's first report
  // needs the window) and posts, not sends, the end: the handler joins this thread.
  m_lineWaiters[index] = std::thread([window, running, slot] {
    running->Resume();
    running->Wait();
    window->Post(UM_LINE_DEVICE_ENDED, static_cast<platform::WPARAM>(slot), 0);
  });
}

int CKivo3DlgImp::OnLineDeviceEnded(int slot, int* counters, int n) {
  m_windowThread.Assume();
  if (slot < 0 || slot >= m_nSlots) return -1;
  const auto index = static_cast<std::size_t>(slot);
  if (!m_lineWorkers[index] || !m_lineWorkers[index]->HasEnded()) return -1;
  if (m_lineWaiters[index].joinable()) m_lineWaiters[index].join();
  const int code = m_lineWorkers[index]->ExitCode();
  if (counters && code >= 0 && code < n) ++counters[code];
  // The worker has closed the socket; until now no new connection could have been
  // given its number (see AwayFromLineSockets), so the removal reaches this slot.
  m_lineWorkers[index].reset();
  SendSlotState(m_slotSockets[index], m_slotIds[index], "Removed!!", kSlotRemoved);
  m_slotSockets[index] = -1;
  m_slotIds[index] = 0;
  ClearSlotTotals(slot);
  TakeWaitingConnection(slot);
  return code;
}

void CKivo3DlgImp::TakeWaitingConnection(int slot) {
  if (m_slotless.empty()) return;
  const Waiting waiting = m_slotless.front();
  m_slotless.pop_front();
  AcceptInto(slot, waiting.socket, waiting.peer);
}

}  // namespace kivo
