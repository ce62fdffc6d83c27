/*
 * Implements the one-shot handshake between a thread that sends a window message and the GUI
 * thread that handles it. The sender waits on a shared SendCompletion. The event finishes it
 * through Complete, which then drops the event's reference, so the destructor's Complete(0)
 * finishes only a completion the handler left unfinished.
 */
#include "app/qt/WindowMessageEvent.h"

namespace kivo::gui {

void SendCompletion::Finish(platform::LRESULT result) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_result = result;
  m_bDone = true;
  m_finished.notify_all();
}

platform::LRESULT SendCompletion::Wait() {
  std::unique_lock<std::mutex> lock(m_lock);
  // The predicate covers spurious wakeups and returns at once if Finish came before Wait.
  m_finished.wait(lock, [this] { return m_bDone; });
  return m_result;
}

bool SendCompletion::WaitFor(unsigned ms) {
  std::unique_lock<std::mutex> lock(m_lock);
  // Returns false when ms pass without Finish; it does not read the result.
  return m_finished.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bDone; });
}

QEvent::Type WindowMessageEvent::EventType() {
  // Registered on first use only; the function-local static makes the registration run once even
  // when several threads call this first.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

WindowMessageEvent::WindowMessageEvent(unsigned msg, platform::WPARAM wParam,
                                       platform::LPARAM lParam,
                                       std::shared_ptr<SendCompletion> completion)
    : QEvent(EventType()),
      m_msg(msg),
      m_wParam(wParam),
      m_lParam(lParam),
      m_completion(std::move(completion)) {}

WindowMessageEvent::~WindowMessageEvent() { Complete(0); }

void WindowMessageEvent::Complete(platform::LRESULT result) {
  if (m_completion) {
    m_completion->Finish(result);
    m_completion.reset();
  }
}

}  // namespace kivo::gui
