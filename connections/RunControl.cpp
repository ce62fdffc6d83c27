// A run: one worker per occupied slot, the supervisor that waits for them all, and
// the completion that counts the results and frees the slots.
#include <system_error>

#include "connections/CKivo3DlgImp.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "session/DownloadSession.h"
#include "session/SocketThread.h"
#include "session/StatusReport.h"
#include "session/WindowMessages.h"

namespace kivo {
namespace {

// Keep-alive is off while a session owns the socket: (off, idle ms, interval ms).
constexpr std::uint32_t kRunKeepAliveMs = 300000;
constexpr std::uint32_t kRunKeepAliveIntervalMs = 2000;
constexpr std::uint32_t kPauseBeforeFirstResumeMs = 100;
constexpr std::uint32_t kPauseBetweenResumesMs = 10;
constexpr std::uint32_t kPauseBeforeCompletionMs = 10;

}  // namespace

bool CKivo3DlgImp::RefuseStartWhileRunning() {
  m_windowThread.Assume();
  if (m_bAccepting && !m_bLineArmed && LineSessions() == 0) return false;
  Log("Start request ignored: a run is in progress.");
  return true;
}

std::unique_ptr<SocketThread> CKivo3DlgImp::CreateWorker(int slot, int socket,
                                                         const DownloadSettings& settings) {
  auto session = std::make_unique<DownloadSession>(m_hMainWnd, socket,
                                                   static_cast<unsigned>(m_nPacketSize), slot);
  session->ApplySettings(settings);
  std::unique_ptr<SocketThread> worker;
  try {
    worker = std::make_unique<SocketThread>();
  } catch (const std::system_error&) {
    // No worker will ever own the socket: close it here, the slot is freed by the
    // completion like every other.
    platform::ShutdownAndClose(socket);
    return nullptr;
  }
  worker->SetSession(std::move(session));
  worker->Device().SetTimeoutMs(static_cast<unsigned>(m_nTimeout));
  return worker;
}

int CKivo3DlgImp::StartDownload(const DownloadSettings& settings) {
  m_windowThread.Assume();
  if (RefuseStartWhileRunning()) return -1;
  if (m_supervisor.joinable()) m_supervisor.join();  // the last run's, already done
  m_bAccepting = false;

  for (int slot = 0; slot < m_nSlots; ++slot) {
    const int socket = m_slotSockets[static_cast<std::size_t>(slot)];
    if (socket == -1) continue;
    m_notifier.Unwatch(socket);  // from now on the session owns it
    if (!platform::SetKeepAlive(socket, false, kRunKeepAliveMs, kRunKeepAliveIntervalMs)) {
      platform::ShowMessageBox("keepAlive off error");
    }
    if (auto worker = CreateWorker(slot, socket, settings)) m_threads.push_back(std::move(worker));
  }

  std::vector<SocketThread*> threads;
  for (const auto& worker : m_threads) threads.push_back(worker.get());
  // The supervisor resumes the workers: this runs under the window lock, which the
  // workers' reports need, so no pause may happen here.
  m_supervisor = std::thread(&CKivo3DlgImp::WaitAllThreadsProc, m_hMainWnd, threads);
  return static_cast<int>(m_threads.size());
}

void CKivo3DlgImp::WaitAllThreadsProc(platform::Window* mainWnd,
                                      std::vector<SocketThread*> threads) {
  // The workers start one after another, not all in the same instant.
  platform::SleepMs(kPauseBeforeFirstResumeMs);
  for (SocketThread* worker : threads) {
    worker->Resume();
    platform::SleepMs(kPauseBetweenResumesMs);
  }
  for (SocketThread* worker : threads) worker->Wait();
  platform::SleepMs(kPauseBeforeCompletionMs);
  StatusReport report;  // socket -1: the whole run, not one device
  mainWnd->Send(UM_DOWNLOAD_PASS, reinterpret_cast<platform::WPARAM>(&report), 0);
}

int CKivo3DlgImp::OnAllThreadsCompleted(int* counters, int n) {
  m_windowThread.Assume();
  for (auto& worker : m_threads) {
    worker->Wait();  // every worker has ended before the supervisor reports
    const int code = worker->ExitCode();
    if (counters && code >= 0 && code < n) ++counters[code];
    worker.reset();
  }
  m_threads.clear();
  for (int slot = 0; slot < m_nSlots; ++slot) {
    const auto index = static_cast<std::size_t>(slot);
    if (m_slotSockets[index] != -1) {
      SendSlotState(m_slotSockets[index], m_slotIds[index], "Removed!!", kSlotRemoved);
    }
    m_slotSockets[index] = -1;  // the worker closed the socket
    m_slotIds[index] = 0;
  }
  ClearSlotTotals(-1);
  m_bAccepting = true;
  // Connections that came during the run were left queued and their accept event
  // was not followed by an accept: let the listener report them now.
  if (m_bListening) m_notifier.Rearm(m_listenSocket);
  return 0;
}

}  // namespace kivo
