// The message loop's promises: a sent message is handled on the owner thread and its
// handler may send again; delayed messages come in the order they fall due, never
// early; messages handled in place run on the sending threads one at a time, with
// nobody serving the loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/MessageLoop.h"

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::MessageLoop;
using platform::WPARAM;
using Clock = std::chrono::steady_clock;

constexpr unsigned kOuter = 1;
constexpr unsigned kInner = 2;
constexpr unsigned kStop = 3;
constexpr unsigned kInPlace = 4;
constexpr unsigned kQueued = 5;
constexpr unsigned kPatientMs = 60000;

TEST(MessageLoop, ASendFromAWorkerIsHandledOnTheOwnerAndMaySendAgain) {
  std::thread::id owner;
  std::vector<std::thread::id> handledOn;
  MessageLoop* self = nullptr;
  MessageLoop loop([&](unsigned msg, WPARAM w, LPARAM) -> LRESULT {
    handledOn.push_back(std::this_thread::get_id());
    if (msg == kOuter) return self->Send(kInner, w + 1, 0) * 10;  // nested, same thread
    if (msg == kInner) return static_cast<LRESULT>(w);
    if (msg == kStop) self->Quit();
    return 0;
  });
  self = &loop;

  LRESULT fromWorker = 0;
  std::thread worker([&] {
    fromWorker = loop.Send(kOuter, 4, 0);  // returns only after both handlers ran
    loop.Post(kStop, 0, 0);
  });
  owner = std::this_thread::get_id();
  loop.Run();
  worker.join();

  EXPECT_EQ(fromWorker, 50);
  ASSERT_EQ(handledOn.size(), 3u);
  for (std::thread::id id : handledOn) EXPECT_EQ(id, owner);
}

TEST(MessageLoop, DelayedMessagesComeWhenDueInTheOrderTheyFallDue) {
  struct Seen {
    unsigned tag;
    Clock::time_point at;
  };
  std::vector<Seen> seen;
  MessageLoop loop([&](unsigned, WPARAM w, LPARAM) -> LRESULT {
    seen.push_back({static_cast<unsigned>(w), Clock::now()});
    return 0;
  });
  // Tags: the order expected. Delays far apart, so that a slow machine cannot swap
  // them between two posts; equal delays keep the order they were posted in.
  const auto posted = Clock::now();
  loop.PostDelayed(kQueued, 5, 0, 1500);
  loop.PostDelayed(kQueued, 2, 0, 300);
  loop.PostDelayed(kQueued, 3, 0, 300);
  loop.PostDelayed(kQueued, 4, 0, 300);
  loop.Post(kQueued, 1, 0);  // an ordinary message does not wait for delayed ones
  ASSERT_TRUE(loop.RunUntil([&] { return seen.size() == 5; }, kPatientMs));

  for (unsigned i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].tag, i + 1);
  EXPECT_GE(seen[1].at - posted, std::chrono::milliseconds(300));
  EXPECT_GE(seen[4].at - posted, std::chrono::milliseconds(1500));
}

TEST(MessageLoop, InPlaceMessagesRunOnTheSendersOneAtATimeWithoutTheOwner) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> onOwner{false};
  int handled = 0;  // written only under the window's serialisation
  const std::thread::id owner = std::this_thread::get_id();
  MessageLoop loop([&](unsigned, WPARAM, LPARAM) -> LRESULT {
    if (inside.fetch_add(1) != 0) overlapped = true;
    if (std::this_thread::get_id() == owner) onOwner = true;
    ++handled;
    inside.fetch_sub(1);
    return 7;
  });
  loop.HandleInPlace(kInPlace);

  // Nobody serves the loop: a message that waited for the owner would never return.
  std::atomic<int> senders{0};
  std::atomic<bool> wrongResult{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        if (loop.Send(kInPlace, 0, 0) != 7) wrongResult = true;
      }
      ++senders;
    });
  }
  const auto deadline = Clock::now() + std::chrono::seconds(50);
  while (senders.load() < kThreads && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(senders.load(), kThreads) << "in-place sends waited for the owner";
  // Serving the loop releases any sender left waiting, so the threads can be joined.
  (void)loop.RunUntil([&] { return senders.load() == kThreads; }, kPatientMs);
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(handled, kThreads * kEach);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(onOwner);
  EXPECT_FALSE(wrongResult);
}

TEST(MessageLoop, InPlaceMessagesNeverRunBesideTheOwnersHandlers) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> queuedHandled{0};
  MessageLoop* self = nullptr;
  MessageLoop loop([&](unsigned msg, WPARAM, LPARAM) -> LRESULT {
    if (inside.fetch_add(1) != 0) overlapped = true;
    if (msg == kQueued) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // a handler at work
      ++queuedHandled;
    }
    inside.fetch_sub(1);
    if (msg == kStop) self->Quit();
    return 0;
  });
  self = &loop;
  loop.HandleInPlace(kInPlace);

  std::atomic<bool> stop{false};
  std::thread poster([&] {
    for (int i = 0; i < 500; ++i) loop.Post(kQueued, 0, 0);
    loop.Post(kStop, 0, 0);
  });
  std::vector<std::thread> senders;
  for (int t = 0; t < 3; ++t) {
    senders.emplace_back([&] {
      while (!stop) loop.Send(kInPlace, 0, 0);
    });
  }
  loop.Run();
  stop = true;
  poster.join();
  for (std::thread& t : senders) t.join();
  EXPECT_EQ(queuedHandled.load(), 500);
  EXPECT_FALSE(overlapped);
}

}  // namespace
