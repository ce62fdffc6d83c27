// Interrupts a waiting thread with signals, as a front end's own signal handling may:
// SIGUSR1 with a handler installed without SA_RESTART, so that a blocking call on
// that thread returns EINTR. The previous handler is restored on destruction.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kivo::test {

class Interrupter {
 public:
  static constexpr int kSignals = 8;

  Interrupter() {
    s_count = 0;
    struct sigaction action {};
    action.sa_handler = [](int) { ++s_count; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGUSR1, &action, &m_previous);
  }
  ~Interrupter() { sigaction(SIGUSR1, &m_previous, nullptr); }
  Interrupter(const Interrupter&) = delete;
  Interrupter& operator=(const Interrupter&) = delete;

  // Starts a thread that sends kSignals signals to the calling thread, a little
  // apart, and then runs then (when given).
  std::thread InterruptMe(std::function<void()> then = {}) {
    const pthread_t waiter = pthread_self();
    return std::thread([waiter, then] {
      for (int i = 0; i < kSignals; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        pthread_kill(waiter, SIGUSR1);
      }
      if (then) then();
    });
  }
  // Signals handled so far (at least one once a thread from InterruptMe was joined).
  static int Count() { return s_count.load(); }

 private:
  static inline std::atomic<int> s_count{0};
  struct sigaction m_previous {};
};

}  // namespace kivo::test
