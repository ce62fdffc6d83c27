// A window whose messages are served by whichever thread calls Run (the owner).
//
// Used by the console front end and by tests. Thread-safe: Send and Post may be
// called from any thread. Handlers run one at a time under the window lock.
// Messages declared with HandleInPlace run on the sending thread instead, still
// under the window lock and still before Send returns (so that a worker never waits
// for the owner thread to wake up). Those declared with HandleInPlaceUnlocked run on
// the sending thread without the window lock: the progress report after every
// packet, whose handler keeps to state of its own slot, so that eight workers do
// not queue behind one lock.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <set>
#include <thread>

#include "platform/ThreadSafety.h"
#include "platform/Window.h"

namespace platform {

class MessageLoop : public Window {
 public:
  using Handler = std::function<LRESULT(unsigned msg, WPARAM wParam, LPARAM lParam)>;

  // The constructing thread is the owner until a thread calls Run.
  explicit MessageLoop(Handler handler);
  ~MessageLoop() override;

  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Declares a message handled on the sending thread. Call before messages flow.
  void HandleInPlace(unsigned msg);
  // Declares a message handled on the sending thread without the window lock; its
  // handler must be safe beside every other handler and beside itself on other
  // threads. Call before messages flow.
  void HandleInPlaceUnlocked(unsigned msg);

  LRESULT Send(unsigned msg, WPARAM wParam, LPARAM lParam) override EXCLUDES(m_queueLock);
  void Post(unsigned msg, WPARAM wParam, LPARAM lParam) override EXCLUDES(m_queueLock);
  // Queues the message once delayMs have passed (the owner's timer).
  void PostDelayed(unsigned msg, WPARAM wParam, LPARAM lParam, unsigned delayMs)
      EXCLUDES(m_queueLock);

  // Serves messages on the calling thread, which becomes the owner, until Quit.
  void Run() EXCLUDES(m_queueLock);
  // Serves messages until done() is true or timeoutMs passed; returns done().
  [[nodiscard]] bool RunUntil(const std::function<bool()>& done, unsigned timeoutMs) EXCLUDES(m_queueLock);
  // Makes Run return after the message being handled; callable from any thread.
  void Quit() EXCLUDES(m_queueLock);

  bool IsOwnerThread() const EXCLUDES(m_queueLock);

 private:
  struct Item {
    unsigned msg;
    WPARAM wParam;
    LPARAM lParam;
    bool sent;            // a Send waits for this item
    bool* done;           // set when handled (sent items only)
    LRESULT* result;      // the handler's result (sent items only)
  };
  struct Timer {
    std::chrono::steady_clock::time_point due;
    Item item;
  };

  LRESULT Dispatch(unsigned msg, WPARAM wParam, LPARAM lParam) EXCLUDES(m_queueLock);
  // Handles every due item; waits at most until the deadline for one to arrive.
  void ServeOnce(std::chrono::steady_clock::time_point deadline) EXCLUDES(m_queueLock);

  Handler m_handler;
  RecursiveMutex m_windowLock;  // held while any handler runs

  mutable Mutex m_queueLock;
  CondVar m_queueChanged;  // new item, handled item or quit
  std::deque<Item> m_queue GUARDED_BY(m_queueLock);
  std::deque<Timer> m_timers GUARDED_BY(m_queueLock);
  std::set<unsigned> m_inPlace;   // written before messages flow
  std::set<unsigned> m_unlocked;  // written before messages flow
  std::thread::id m_owner GUARDED_BY(m_queueLock);
  bool m_quit GUARDED_BY(m_queueLock) = false;
};

}  // namespace platform
