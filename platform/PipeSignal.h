// Keeps SIGPIPE away from the calling thread for the object's lifetime. sendfile has
// no MSG_NOSIGNAL: a write to a connection whose peer has gone away would raise
// SIGPIPE, and its default action ends the whole process, every other device's run
// with it. The signal is blocked while the object lives; one that the writes raised
// meanwhile is taken back before the old mask returns, so the write only fails with
// EPIPE. Per thread; no state is shared.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <ctime>

namespace platform {

class PipeSignalBlock {
 public:
  PipeSignalBlock() {
    sigemptyset(&m_pipe);
    sigaddset(&m_pipe, SIGPIPE);
    m_bBlocked = pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old) == 0;
  }
  ~PipeSignalBlock() {
    if (!m_bBlocked) return;
    sigset_t pending;
    // Blocked before us, a pending SIGPIPE is not ours to take.
    if (!sigismember(&m_old, SIGPIPE) && sigpending(&pending) == 0 &&
        sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{0, 0};
      sigtimedwait(&m_pipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }
  PipeSignalBlock(const PipeSignalBlock&) = delete;
  PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

 private:
  sigset_t m_pipe;
  sigset_t m_old;
  bool m_bBlocked = false;
};

}  // namespace platform
