// Ctrl+C (SIGINT) and SIGTERM as requests to stop a console line: blocked for the
// whole process, then taken by a thread of their own that calls back once per signal
// (so the callback may do what a signal handler may not, like posting to a window).
//
// Block on the main thread before any thread that must not receive them is created;
// the watcher is created and destroyed on one thread.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace kivo::cli {

class StopSignals {
 public:
  static void Block();

  explicit StopSignals(std::function<void()> onSignal);
  ~StopSignals();  // ends the watcher (within a fraction of a second)
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void Watch();

  std::function<void()> m_onSignal;
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;  // last: started when everything above exists
};

}  // namespace kivo::cli
