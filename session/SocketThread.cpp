/*
 * Runs one session on its own thread. The thread starts in the constructor and blocks on m_resume;
 * Resume lets it run the steps, and the destructor wakes a thread that was never resumed so it can
 * end. Main records the exit code and m_bEnded under m_endLock and notifies m_endChanged, which
 * Wait, WaitFor, HasEnded and ExitCode rely on.
 */
#include "session/SocketThread.h"

#include "platform/Alerts.h"
#include "session/DownloadSession.h"
#include "session/WindowMessages.h"

namespace kivo {

SocketThread::SocketThread() : m_thread([this] { Main(); }) {}

SocketThread::~SocketThread() {
  if (!HasEnded() && !m_bRunSteps) {
    m_resume.release();  // never resumed: end without running a step
  }
  if (m_thread.joinable()) m_thread.join();
  m_pSession.reset();
  m_device.Close();
}

void SocketThread::SetSession(std::unique_ptr<DownloadSession> session) {
  m_pSession = std::move(session);
}

void SocketThread::Resume() {
  m_bRunSteps = true;
  m_resume.release();
}

void SocketThread::Main() {
  m_resume.acquire();
  // The code stays 1 unless the steps ran and every one succeeded. When the thread is woken
  // without Resume, the socket is only attached, so the destructor's m_device.Close closes it.
  int code = 1;
  if (m_bRunSteps) {
    if (InitInstance()) {
      code = Run();
    } else if (m_pSession) {
      // The device still gets its verdict: nothing was sent to it.
      m_pSession->ReportStatus(UM_DOWNLOAD_FAIL, "FAIL! (the connection could not be used)", 2,
                               0);
    }
  } else if (m_pSession) {
    // So that the socket is closed with us; what cannot be attached is no socket.
    (void)m_device.Attach(m_pSession->Socket());
  }
  platform::MutexLock lock(m_endLock);
  m_nExitCode = code;
  m_bEnded = true;
  m_endChanged.NotifyAll();
}

bool SocketThread::InitInstance() {
  if (!m_pSession) return false;
  // The session gets its back pointer and transport before the attach. If the attach fails, Main
  // still reports the failure through the session.
  m_pSession->m_pThread = this;
  m_pSession->AttachDevice(&m_device);
  if (!m_device.Attach(m_pSession->Socket())) {
    platform::ShowMessageBox("Windows 소켓 연결을 실패하였습니다.");
    return false;
  }
  return true;
}

int SocketThread::Run() { return m_pSession->RunSteps() ? 0 : 1; }

void SocketThread::Wait() {
  platform::MutexLock lock(m_endLock);
  while (!m_bEnded) m_endChanged.Wait(lock);
}

bool SocketThread::WaitFor(unsigned ms) {
  platform::MutexLock lock(m_endLock);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!m_bEnded) {
    // WaitUntil returns false at the deadline. m_bEnded is then read once more under the lock, so
    // an end that raced the deadline still counts.
    if (!m_endChanged.WaitUntil(lock, deadline)) return m_bEnded;
  }
  return true;
}

bool SocketThread::HasEnded() const {
  platform::MutexLock lock(m_endLock);
  return m_bEnded;
}

int SocketThread::ExitCode() const {
  platform::MutexLock lock(m_endLock);
  return m_nExitCode;
}

}  // namespace kivo
