// The QEvent that carries one window message to the GUI thread, with the completion
// a sending thread waits on. Created by the sender, owned and deleted by Qt's event
// queue. A completion is finished exactly once: by the handler, or with 0 when the
// event is destroyed unhandled (its receiver went away), so no sender waits forever.
#pragma once

#include <QEvent>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/Window.h"

namespace kivo::gui {

// Shared by the sender and the event; any thread.
class SendCompletion {
 public:
  void Finish(platform::LRESULT result);
  platform::LRESULT Wait();
  // Whether Finish has been called, waiting at most ms for it.
  bool WaitFor(unsigned ms);

 private:
  std::mutex m_lock;
  std::condition_variable m_finished;
  bool m_bDone = false;              // guarded by m_lock
  platform::LRESULT m_result = 0;    // guarded by m_lock
};

class WindowMessageEvent : public QEvent {
 public:
  static QEvent::Type EventType();

  // completion is null for a posted message.
  WindowMessageEvent(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam,
                     std::shared_ptr<SendCompletion> completion);
  ~WindowMessageEvent() override;

  unsigned Message() const { return m_msg; }
  platform::WPARAM WParam() const { return m_wParam; }
  platform::LPARAM LParam() const { return m_lParam; }
  // Hands the result to the waiting sender, if any.
  void Complete(platform::LRESULT result);

 private:
  unsigned m_msg;
  platform::WPARAM m_wParam;
  platform::LPARAM m_lParam;
  std::shared_ptr<SendCompletion> m_completion;
};

}  // namespace kivo::gui
