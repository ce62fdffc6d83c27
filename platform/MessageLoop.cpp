/*
 * Runs window messages through one handler. Send and Post queue items under m_queueLock.
 * ServeOnce, on the owner thread, moves due timers into the queue and dispatches each item under
 * the recursive window lock. A waiting Send is woken through m_queueChanged once its result is
 * stored.
 */
#include "platform/MessageLoop.h"

#include <algorithm>

namespace platform {

using Clock = std::chrono::steady_clock;

MessageLoop::MessageLoop(Handler handler)
    : m_handler(std::move(handler)), m_owner(std::this_thread::get_id()) {}

MessageLoop::~MessageLoop() = default;

void MessageLoop::HandleInPlace(unsigned msg) { m_inPlace.insert(msg); }

void MessageLoop::HandleInPlaceUnlocked(unsigned msg) { m_unlocked.insert(msg); }

bool MessageLoop::IsOwnerThread() const {
  MutexLock lock(m_queueLock);
  return m_owner == std::this_thread::get_id();
}

LRESULT MessageLoop::Dispatch(unsigned msg, WPARAM wParam, LPARAM lParam) {
  RecursiveMutexLock lock(m_windowLock);
  return m_handler(msg, wParam, lParam);
}

LRESULT MessageLoop::Send(unsigned msg, WPARAM wParam, LPARAM lParam) {
  if (m_unlocked.count(msg) != 0) return m_handler(msg, wParam, lParam);
  // On the owner thread a queued Send would wait for itself, so it dispatches directly. The
  // recursive window lock lets a handler send again from inside.
  if (m_inPlace.count(msg) != 0 || IsOwnerThread()) {
    return Dispatch(msg, wParam, lParam);
  }
  bool done = false;
  LRESULT result = 0;
  MutexLock lock(m_queueLock);
  // done and result live on this stack frame; that holds because Send does not return until the
  // owner sets done.
  m_queue.push_back(Item{msg, wParam, lParam, true, &done, &result});
  m_queueChanged.NotifyAll();
  while (!done) m_queueChanged.Wait(lock);
  return result;
}

void MessageLoop::Post(unsigned msg, WPARAM wParam, LPARAM lParam) {
  MutexLock lock(m_queueLock);
  m_queue.push_back(Item{msg, wParam, lParam, false, nullptr, nullptr});
  m_queueChanged.NotifyAll();
}

void MessageLoop::PostDelayed(unsigned msg, WPARAM wParam, LPARAM lParam,
                              unsigned delayMs) {
  MutexLock lock(m_queueLock);
  Timer timer{Clock::now() + std::chrono::milliseconds(delayMs),
              Item{msg, wParam, lParam, false, nullptr, nullptr}};
  // upper_bound keeps the timers sorted by due time and places equal times after the earlier ones,
  // so two timers due together fire in posting order.
  auto pos = std::upper_bound(m_timers.begin(), m_timers.end(), timer,
                              [](const Timer& a, const Timer& b) { return a.due < b.due; });
  m_timers.insert(pos, timer);
  m_queueChanged.NotifyAll();
}

void MessageLoop::ServeOnce(Clock::time_point deadline) {
  MutexLock lock(m_queueLock);
  m_owner = std::this_thread::get_id();
  for (;;) {
    auto now = Clock::now();
    while (!m_timers.empty() && m_timers.front().due <= now) {
      m_queue.push_back(m_timers.front().item);
      m_timers.pop_front();
    }
    if (!m_queue.empty() || m_quit) break;
    auto wake = deadline;
    if (!m_timers.empty() && m_timers.front().due < wake) wake = m_timers.front().due;
    // A deadline that has passed returns without serving; otherwise the wait ends at the deadline
    // or the first timer, whichever is sooner.
    if (now >= deadline) return;
    m_queueChanged.WaitUntil(lock, wake);
  }
  while (!m_queue.empty()) {
    Item item = m_queue.front();
    m_queue.pop_front();
    // The queue lock is released while the handler runs so that other threads can Post or Send.
    // Items they add are served by this same loop.
    lock.Unlock();
    LRESULT result = Dispatch(item.msg, item.wParam, item.lParam);
    lock.Lock();
    if (item.sent) {
      *item.result = result;
      *item.done = true;
      m_queueChanged.NotifyAll();
    }
  }
}

void MessageLoop::Run() {
  for (;;) {
    {
      MutexLock lock(m_queueLock);
      if (m_quit) {
        m_quit = false;
        return;
      }
    }
    ServeOnce(Clock::now() + std::chrono::hours(1));
  }
}

bool MessageLoop::RunUntil(const std::function<bool()>& done, unsigned timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() >= deadline) return done();
    // Each wait is capped at 20 ms so that done() is rechecked even when no message arrives; with
    // timeoutMs 50, that gives slices of about 20, 20 and 10 ms.
    ServeOnce(std::min(deadline, Clock::now() + std::chrono::milliseconds(20)));
  }
  return true;
}

void MessageLoop::Quit() {
  MutexLock lock(m_queueLock);
  m_quit = true;
  m_queueChanged.NotifyAll();
}

}  // namespace platform
