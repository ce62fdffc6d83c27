// The Qt window seam: where handlers run, what Send returns, the in-place rule, and
// sends served while a modal box is open.
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <vector>
#include <thread>

#include "app/qt/QtAlerts.h"
#include "app/qt/QtWindow.h"
#include "platform/Alerts.h"

using kivo::gui::QtWindow;

namespace {

constexpr unsigned kMsgEcho = 1;     // returns wParam + lParam
constexpr unsigned kMsgInPlace = 2;  // handled on the sender's thread
constexpr unsigned kMsgNested = 3;   // sends kMsgEcho to the same window
constexpr unsigned kMsgUnlocked = 4; // handled on the sender's thread, no lock

struct Recorder {
  std::atomic<int> handled{0};
  std::thread::id lastThread;
  int inHandler = 0;  // guarded by the window lock
  bool overlapped = false;
};

}  // namespace

class QtWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void SendFromWorkerRunsOnGuiThreadAndReturnsResult();
  void SendFromGuiThreadCallsDirectlyAndNests();
  void InPlaceMessagesRunOnSenderUnderTheLock();
  void UnlockedMessagesRunOnSenderWithoutTheLockAndDetachWaitsForThem();
  void PostedAndDelayedMessagesArrive();
  void SendIsServedWhileAModalBoxIsOpen();
  void PendingSendFinishesWhenWindowGoesAway();
  void DetachAnswersWaitingAndLaterSendsWithTheFallback();
};

void QtWindowTest::SendFromWorkerRunsOnGuiThreadAndReturnsResult() {
  Recorder rec;
  QtWindow window([&](unsigned msg, platform::WPARAM w, platform::LPARAM l) {
    rec.lastThread = std::this_thread::get_id();
    ++rec.handled;
    return msg == kMsgEcho ? static_cast<platform::LRESULT>(w) + l : -1;
  });
  platform::LRESULT result = 0;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    result = window.Send(kMsgEcho, 40, 2);
    done = true;
  });
  QTRY_VERIFY(done);
  worker.join();
  QCOMPARE(result, platform::LRESULT{42});
  QCOMPARE(rec.lastThread, std::this_thread::get_id());
}

void QtWindowTest::SendFromGuiThreadCallsDirectlyAndNests() {
  QtWindow* self = nullptr;
  QtWindow window([&](unsigned msg, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
    if (msg == kMsgNested) return self->Send(kMsgEcho, w, l) * 10;
    return static_cast<platform::LRESULT>(w) + l;
  });
  self = &window;
  QCOMPARE(window.Send(kMsgNested, 1, 2), platform::LRESULT{30});
}

void QtWindowTest::InPlaceMessagesRunOnSenderUnderTheLock() {
  Recorder rec;
  std::mutex threadsLock;
  std::set<std::thread::id> threads;
  QtWindow window([&](unsigned msg, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
    if (++rec.inHandler != 1) rec.overlapped = true;
    if (msg == kMsgInPlace) {
      std::lock_guard<std::mutex> lock(threadsLock);
      threads.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    --rec.inHandler;
    ++rec.handled;
    return 7;
  });
  window.HandleInPlace(kMsgInPlace);

  // Four workers hammer the in-place message while the GUI thread serves ordinary
  // sends from a fifth: handlers must never overlap, and in-place ones must run on
  // the workers without the GUI thread's help.
  constexpr int kPerWorker = 200;
  std::atomic<int> inPlaceResults{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&] {
      for (int k = 0; k < kPerWorker; ++k) {
        if (window.Send(kMsgInPlace, 0, 0) == 7) ++inPlaceResults;
      }
    });
  }
  for (auto& w : workers) w.join();  // no event loop ran: in-place needs none
  QCOMPARE(inPlaceResults.load(), 4 * kPerWorker);
  QVERIFY(threads.count(std::this_thread::get_id()) == 0);
  QCOMPARE(threads.size(), std::size_t{4});

  std::atomic<bool> ordinaryDone{false};
  std::thread ordinary([&] {
    for (int k = 0; k < 50; ++k) window.Send(kMsgEcho, 0, 0);
    ordinaryDone = true;
  });
  std::thread inPlace([&] {
    for (int k = 0; k < kPerWorker; ++k) window.Send(kMsgInPlace, 0, 0);
  });
  QTRY_VERIFY(ordinaryDone);
  ordinary.join();
  inPlace.join();
  QVERIFY(!rec.overlapped);
}

void QtWindowTest::UnlockedMessagesRunOnSenderWithoutTheLockAndDetachWaitsForThem() {
  std::atomic<bool> hold{false};      // the unlocked handler waits while this is set
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};  // set as the last thing the handler does
  std::atomic<int> unlockedRuns{0};
  QtWindow window([&](unsigned msg, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
    if (msg != kMsgUnlocked) return 1;
    ++unlockedRuns;
    entered = true;
    while (hold) std::this_thread::yield();
    finished = true;
    return 5;
  });
  window.HandleInPlaceUnlocked(kMsgUnlocked);

  // The window lock is held here, as a handler on the GUI thread would hold it; the
  // unlocked sends of four workers go through all the same, without an event loop.
  {
    std::lock_guard<std::recursive_mutex> lock(window.Lock());
    std::atomic<int> results{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
      workers.emplace_back([&] {
        for (int k = 0; k < 100; ++k) results += window.Send(kMsgUnlocked, 0, 0) == 5 ? 1 : 0;
      });
    }
    for (auto& w : workers) w.join();
    QCOMPARE(results.load(), 400);
  }

  // Detach waits for an unlocked handler that is running: the handler is held
  // until a helper lets it go, and finishes before Detach returns.
  hold = true;
  entered = false;
  finished = false;
  std::thread inside([&] { window.Send(kMsgUnlocked, 0, 0); });
  while (!entered) std::this_thread::yield();
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hold = false;
  });
  std::atomic<int> fallbackRuns{0};
  std::thread::id fallbackThread;
  window.Detach([&](unsigned, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
    ++fallbackRuns;
    fallbackThread = std::this_thread::get_id();
    return 9;
  });
  QVERIFY(finished);
  inside.join();
  releaser.join();

  // From now on an unlocked message goes to the fallback, on its sender's thread.
  const int before = unlockedRuns;
  platform::LRESULT later = 0;
  std::thread::id senderId;
  std::thread sender([&] {
    senderId = std::this_thread::get_id();
    later = window.Send(kMsgUnlocked, 0, 0);
  });
  sender.join();
  QCOMPARE(later, platform::LRESULT{9});
  QCOMPARE(fallbackRuns.load(), 1);
  QCOMPARE(fallbackThread, senderId);
  QCOMPARE(unlockedRuns.load(), before);
}

void QtWindowTest::PostedAndDelayedMessagesArrive() {
  std::vector<unsigned> seen;
  QtWindow window([&](unsigned msg, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
    seen.push_back(msg);
    return 0;
  });
  std::thread worker([&] {
    window.PostDelayed(kMsgNested, 0, 0, 100);
    window.Post(kMsgEcho, 0, 0);
  });
  worker.join();
  QVERIFY(seen.empty());  // posting never runs the handler on the spot
  QTRY_COMPARE(seen.size(), std::size_t{2});
  QCOMPARE(seen[0], kMsgEcho);
  QCOMPARE(seen[1], kMsgNested);
}

void QtWindowTest::SendIsServedWhileAModalBoxIsOpen() {
  kivo::gui::QtAlerts alerts;
  std::atomic<int> served{0};
  QtWindow window([&](unsigned, platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
    ++served;
    return static_cast<platform::LRESULT>(w);
  });
  platform::LRESULT workerResult = 0;
  std::thread worker;
  QString boxText;
  bool servedWhileOpen = false;
  // Once the box is up, a worker sends; the box is closed only after the send was
  // answered, so the handler had to run inside the box's modal loop.
  QTimer::singleShot(0, [&] {
    worker = std::thread([&] { workerResult = window.Send(kMsgEcho, 5, 0); });
    QTimer* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || served.load() == 0) return;
      servedWhileOpen = true;
      boxText = box->text();
      poll->stop();
      box->accept();
    });
    poll->start(10);
  });
  platform::ShowMessageBox("a box", "NetKivo3");
  worker.join();
  QVERIFY(servedWhileOpen);
  QCOMPARE(boxText, QString("a box"));
  QCOMPARE(workerResult, platform::LRESULT{5});
}

void QtWindowTest::PendingSendFinishesWhenWindowGoesAway() {
  auto window = std::make_unique<QtWindow>(
      [](unsigned, platform::WPARAM, platform::LPARAM) -> platform::LRESULT { return 9; });
  std::atomic<bool> sending{false};
  std::atomic<bool> done{false};
  platform::LRESULT result = -1;
  QtWindow* target = window.get();  // the worker never reads the owner that resets
  std::thread worker([&, target] {
    sending = true;
    result = target->Send(kMsgEcho, 0, 0);
    done = true;
  });
  // The event is queued but no loop runs before the window is destroyed.
  while (!sending) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  QVERIFY(!done);
  window.reset();
  worker.join();
  QCOMPARE(result, platform::LRESULT{0});
}

void QtWindowTest::DetachAnswersWaitingAndLaterSendsWithTheFallback() {
  QtWindow window([](unsigned, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
    return 1;  // the owner's handler: must not run once detached
  });
  std::mutex threadsLock;
  std::vector<std::thread::id> fallbackThreads;
  std::atomic<bool> sending{false};
  platform::LRESULT first = -1;
  platform::LRESULT second = -1;
  std::thread::id workerId;
  std::thread worker([&] {
    workerId = std::this_thread::get_id();
    sending = true;
    first = window.Send(kMsgEcho, 0, 0);  // waits for a GUI thread that serves nothing
    second = window.Send(kMsgEcho, 0, 0);
  });
  while (!sending) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // usually queued by now
  window.Detach([&](unsigned, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
    std::lock_guard<std::mutex> lock(threadsLock);
    fallbackThreads.push_back(std::this_thread::get_id());
    return 7;
  });
  worker.join();  // never served by this thread's loop: the fallback answered both
  QCOMPARE(first, platform::LRESULT{7});
  QCOMPARE(second, platform::LRESULT{7});
  QCOMPARE(fallbackThreads.size(), std::size_t{2});
  QCOMPARE(fallbackThreads.back(), workerId);  // a later send runs on its sender

  window.Post(kMsgEcho, 0, 0);  // dropped
  QTest::qWait(50);
  QCOMPARE(fallbackThreads.size(), std::size_t{2});
}

QTEST_MAIN(QtWindowTest)
#include "QtWindowTest.moc"
