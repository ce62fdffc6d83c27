#include "app/qt/QtWindow.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <thread>

#include "app/qt/WindowMessageEvent.h"

namespace kivo::gui {

QtWindow::QtWindow(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)) {}

QtWindow::~QtWindow() {
  {
    // Every event a sender posted is queued by now (and nothing is posted after).
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_bDetached = true;
  }
  // Pending sends are finished with 0 as Qt destroys their events.
  QCoreApplication::removePostedEvents(this, WindowMessageEvent::EventType());
}

void QtWindow::HandleInPlace(unsigned msg) { m_inPlace.insert(msg); }

void QtWindow::HandleInPlaceUnlocked(unsigned msg) { m_unlocked.insert(msg); }

void QtWindow::Detach(Handler fallback) {
  // Unlocked handlers that began before the flag are waited for; later ones take
  // the locked way below and find the fallback.
  m_bUnlockedClosed.store(true);
  while (m_nUnlockedRunning.load() != 0) std::this_thread::yield();
  {
    std::lock_guard<std::recursive_mutex> lock(m_windowLock);
    m_handler = std::move(fallback);
  }
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_bDetached = true;
  }
  // Every event posted before the flag was set is queued now; senders of the ones
  // that are sends are waiting for them.
  QCoreApplication::sendPostedEvents(this, WindowMessageEvent::EventType());
}

bool QtWindow::Enqueue(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam,
                       const std::shared_ptr<SendCompletion>& completion) {
  std::lock_guard<std::mutex> lock(m_queueLock);
  if (m_bDetached) return false;
  QCoreApplication::postEvent(this, new WindowMessageEvent(msg, wParam, lParam, completion));
  return true;
}

bool QtWindow::IsOwnerThread() const { return QThread::currentThread() == thread(); }

platform::LRESULT QtWindow::Dispatch(unsigned msg, platform::WPARAM wParam,
                                     platform::LPARAM lParam) {
  std::lock_guard<std::recursive_mutex> lock(m_windowLock);
  return m_handler ? m_handler(msg, wParam, lParam) : 0;
}

bool QtWindow::DispatchUnlocked(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam,
                                platform::LRESULT* result) {
  m_nUnlockedRunning.fetch_add(1);
  const bool open = !m_bUnlockedClosed.load();
  if (open) *result = m_handler ? m_handler(msg, wParam, lParam) : 0;
  m_nUnlockedRunning.fetch_sub(1);
  return open;
}

platform::LRESULT QtWindow::Send(unsigned msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) {
  if (m_unlocked.count(msg) != 0) {
    platform::LRESULT result = 0;
    if (DispatchUnlocked(msg, wParam, lParam, &result)) return result;
    return Dispatch(msg, wParam, lParam);  // detached: the fallback, under the lock
  }
  if (m_inPlace.count(msg) != 0 || IsOwnerThread()) return Dispatch(msg, wParam, lParam);
  auto completion = std::make_shared<SendCompletion>();
  // Detached: the fallback handles it here, nobody serves the queue any more.
  if (!Enqueue(msg, wParam, lParam, completion)) return Dispatch(msg, wParam, lParam);
  return completion->Wait();
}

void QtWindow::Post(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam) {
  (void)Enqueue(msg, wParam, lParam, nullptr);  // dropped once detached
}

void QtWindow::PostDelayed(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam,
                           unsigned delayMs) {
  // The timer must belong to the GUI thread, so a sender elsewhere hands it over.
  QMetaObject::invokeMethod(
      this,
      [this, msg, wParam, lParam, delayMs] {
        QTimer::singleShot(static_cast<int>(delayMs), this,
                           [this, msg, wParam, lParam] { Post(msg, wParam, lParam); });
      },
      Qt::AutoConnection);
}

void QtWindow::customEvent(QEvent* event) {
  if (event->type() != WindowMessageEvent::EventType()) {
    QObject::customEvent(event);
    return;
  }
  auto* message = static_cast<WindowMessageEvent*>(event);
  // The event was filled and posted under this lock: taking it orders those writes
  // before the reads here also for tools that cannot see inside Qt's event queue.
  { std::lock_guard<std::mutex> lock(m_queueLock); }
  message->Complete(Dispatch(message->Message(), message->WParam(), message->LParam()));
}

}  // namespace kivo::gui
