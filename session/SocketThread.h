// The worker thread of one device's run. Created suspended (the thread waits
// before it runs), resumed by the connection manager, it attaches the session's
// socket to its SocketDevice, runs the session's steps and ends with exit code 0
// (every step succeeded) or 1 (a step failed, or the start-up failed).
//
// Owned by the connection manager; owns its session and its transport. Resume,
// Wait and ExitCode may be called from any thread.
#pragma once

#include <memory>
#include <semaphore>
#include <thread>

#include "platform/ThreadSafety.h"
#include "session/SocketDevice.h"

namespace kivo {

class DownloadSession;

class SocketThread {
 public:
  SocketThread();  // starts the thread, which waits for Resume
  // Lets a worker that was never resumed end without running, waits for the
  // thread, then deletes the session and closes the socket if still open.
  ~SocketThread();
  SocketThread(const SocketThread&) = delete;
  SocketThread& operator=(const SocketThread&) = delete;

  // Before Resume only.
  void SetSession(std::unique_ptr<DownloadSession> session);
  DownloadSession* Session() const { return m_pSession.get(); }
  SocketDevice& Device() { return m_device; }

  void Resume();
  // Waits until the worker has ended.
  void Wait();
  // Waits at most ms milliseconds; true when the worker has ended.
  [[nodiscard]] bool WaitFor(unsigned ms);
  bool HasEnded() const;
  int ExitCode() const;

 private:
  void Main();
  [[nodiscard]] bool InitInstance();
  int Run();

  std::unique_ptr<DownloadSession> m_pSession;
  SocketDevice m_device;
  std::binary_semaphore m_resume{0};
  bool m_bRunSteps = false;  // written before the semaphore is released

  mutable platform::Mutex m_endLock;
  platform::CondVar m_endChanged;
  bool m_bEnded GUARDED_BY(m_endLock) = false;
  int m_nExitCode GUARDED_BY(m_endLock) = 1;

  std::thread m_thread;  // last: started when everything above exists
};

}  // namespace kivo
