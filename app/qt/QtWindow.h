// The Qt implementation of the window seam: messages for a platform::Window that are
// handled on the GUI thread (the thread the object lives on).
//
// Send from another thread posts a WindowMessageEvent and waits until the GUI thread
// has handled it (modal loops such as message boxes keep serving these events, so a
// worker is answered while a box is open). Send from the GUI thread calls the handler
// directly. Messages declared with HandleInPlace run on the sending thread instead,
// under the same window lock, before Send returns. Every other handler runs under the
// window lock, so those never overlap. Messages declared with HandleInPlaceUnlocked
// run on the sending thread without the window lock, before Send returns: the
// progress report after every packet, whose handler keeps to its own slot's state,
// so that eight workers do not queue behind one lock (the console does the same).
// Post and PostDelayed queue and return at once. Send, Post and PostDelayed may be
// called from any thread.
//
// Detach ends the window's part before its owner goes away while senders may still
// use the object: from then on every message goes to a replacement handler on the
// sending thread (under the window lock, unlocked messages too), and posted messages
// are dropped. The object itself must stay
// alive until no thread can send any more.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "platform/Window.h"

namespace kivo::gui {

class SendCompletion;

class QtWindow : public QObject, public platform::Window {
  Q_OBJECT

 public:
  using Handler = std::function<platform::LRESULT(unsigned msg, platform::WPARAM wParam,
                                                  platform::LPARAM lParam)>;

  // Lives on the constructing thread, which must be the GUI thread.
  explicit QtWindow(Handler handler, QObject* parent = nullptr);
  ~QtWindow() override;

  // Declares a message handled on the sending thread. Call before messages flow.
  void HandleInPlace(unsigned msg);
  // Declares a message handled on the sending thread without the window lock; its
  // handler must be safe beside every other handler and beside itself on other
  // threads. Call before messages flow.
  void HandleInPlaceUnlocked(unsigned msg);

  // GUI thread only. Waits for the handlers that run (unlocked ones included),
  // replaces the handler with
  // fallback (which then runs on every sending thread, under the window lock),
  // hands the sends already queued to fallback, and drops posted messages from now
  // on. No sender waits for the GUI thread afterwards.
  void Detach(Handler fallback);

  platform::LRESULT Send(unsigned msg, platform::WPARAM wParam,
                         platform::LPARAM lParam) override;
  void Post(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam) override;
  // Queues the message once delayMs have passed.
  void PostDelayed(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam,
                   unsigned delayMs);

  // The lock every handler runs under. GUI code that shares state with in-place
  // handlers takes it too.
  std::recursive_mutex& Lock() { return m_windowLock; }

  bool IsOwnerThread() const;

 protected:
  void customEvent(QEvent* event) override;

 private:
  platform::LRESULT Dispatch(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam);
  // Runs the handler of an unlocked message unless Detach has begun; false then.
  bool DispatchUnlocked(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam,
                        platform::LRESULT* result);

  // Queues the event unless the window is detached; false when it is.
  bool Enqueue(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam,
               const std::shared_ptr<SendCompletion>& completion);

  Handler m_handler;                  // replaced by Detach under m_windowLock
  std::recursive_mutex m_windowLock;  // held while any handler runs
  std::set<unsigned> m_inPlace;       // written before messages flow
  std::set<unsigned> m_unlocked;      // written before messages flow
  // Unlocked handlers running now, and whether Detach has begun: a sender counts
  // itself in and then looks at the flag, Detach sets the flag and then waits for
  // the count to reach 0, so no unlocked handler runs beside the replacement.
  std::atomic<int> m_nUnlockedRunning{0};
  std::atomic<bool> m_bUnlockedClosed{false};
  // Orders the check of m_bDetached with the posting of an event, so that Detach
  // sees every event posted before it.
  std::mutex m_queueLock;
  bool m_bDetached = false;  // guarded by m_queueLock
};

}  // namespace kivo::gui
