// The notifier's promises: one accept event until the handler accepts, one close
// event per idle connection whose peer went away, and silence after Unwatch.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <utility>
#include <vector>

#include "platform/Listener.h"
#include "platform/MessageLoop.h"
#include "platform/Socket.h"
#include "platform/SocketNotifier.h"

namespace {

using platform::SocketNotifier;

// The message the notifier posts to the loop; the handler records only this one, taking the socket
// from WPARAM and the event kind from LPARAM.
constexpr unsigned kEvent = 6001;

// Every test gets its own listener on a free port, and m_open gathers each descriptor the test
// makes so that TearDown closes it.
class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port; LocalPort reads back which one, so Connect can
    // reach it.
    platform::ListenResult opened = platform::OpenTcpListener(0);
    ASSERT_EQ(opened.stage, platform::ListenStage::kOk);
    m_listener = opened.fd;
    m_port = platform::LocalPort(m_listener);
  }
  void TearDown() override {
    for (int fd : m_open) close(fd);
    close(m_listener);
  }

  int Connect() {
    int error = 0;
    int fd = platform::ConnectTcp("127.0.0.1", static_cast<std::uint16_t>(m_port), "", &error);
    m_open.push_back(fd);
    return fd;
  }
  // Taking the descriptor out of m_open first keeps TearDown from closing the same number again
  // after it may have been reused.
  void CloseNow(int fd) {
    std::erase(m_open, fd);
    close(fd);
  }
  int Track(int fd) {
    m_open.push_back(fd);
    return fd;
  }
  // Serves the loop for ms and returns the events seen meanwhile.
  std::vector<std::pair<int, platform::LPARAM>> Serve(unsigned ms) {
    std::vector<std::pair<int, platform::LPARAM>> seen;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      // Events gathered before this call are handed over first, so the result covers everything
      // seen since the previous Serve.
      seen.swap(m_events);
    }
    (void)m_loop.RunUntil([] { return false; }, ms);  // serves the loop for ms
    std::lock_guard<std::mutex> lock(m_lock);
    seen.insert(seen.end(), m_events.begin(), m_events.end());
    m_events.clear();
    return seen;
  }

  std::mutex m_lock;
  std::vector<std::pair<int, platform::LPARAM>> m_events;  // guarded by m_lock
  // The lock is needed because Serve swaps and drains m_events while this handler appends to it.
  platform::MessageLoop m_loop{[this](unsigned msg, platform::WPARAM w, platform::LPARAM l) {
    if (msg == kEvent) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_events.emplace_back(static_cast<int>(w), l);
    }
    return platform::LRESULT{0};
  }};
  // Declared after m_loop, so the loop already exists when the notifier is built, and members are
  // destroyed in reverse order, so the loop is destroyed after the notifier.
  SocketNotifier m_notifier{&m_loop, kEvent};
  int m_listener = -1;
  int m_port = 0;
  std::vector<int> m_open;
};

TEST_F(NotifierTest, OneAcceptEventUntilAcceptedThenTheNextOne) {
  ASSERT_TRUE(m_notifier.WatchListening(m_listener));
  Connect();
  Connect();
  auto events = Serve(200);
  ASSERT_EQ(events.size(), 1u) << "two pending connections, but one event until accept";
  EXPECT_EQ(events[0], std::make_pair(m_listener, SocketNotifier::kAcceptEvent));

  int error = 0;
  std::string peer;
  // Accepting ends the one-event wait, so the next Serve reports the connection still pending.
  int first = Track(m_notifier.Accept(m_listener, &error, &peer));
  ASSERT_GE(first, 0);
  EXPECT_EQ(peer, "127.0.0.1");
  EXPECT_EQ(Serve(200).size(), 1u) << "the second pending connection is reported";
  ASSERT_GE(Track(m_notifier.Accept(m_listener, &error, &peer)), 0);
  EXPECT_TRUE(Serve(150).empty());

  // Both pending connections have been accepted, so this accept finds none.
  EXPECT_EQ(m_notifier.Accept(m_listener, &error, &peer), -1);
  EXPECT_EQ(error, EAGAIN) << "an accept with nothing pending does not block";
}

TEST_F(NotifierTest, RearmReportsAConnectionLeftPending) {
  ASSERT_TRUE(m_notifier.WatchListening(m_listener));
  Connect();
  ASSERT_EQ(Serve(150).size(), 1u);
  EXPECT_TRUE(Serve(150).empty()) << "an event not followed by accept is not repeated";
  m_notifier.Rearm(m_listener);
  EXPECT_EQ(Serve(150).size(), 1u);
}

TEST_F(NotifierTest, CloseReportedOnceForPeerCloseOrResetButNotForData) {
  ASSERT_TRUE(m_notifier.WatchListening(m_listener));
  int graceful = Connect();
  int reset = Connect();
  int talkative = Connect();
  int hosts[3];
  int error = 0;
  for (int& host : hosts) {
    // Serving first lets the notifier report the next pending connection before it is accepted.
    Serve(100);
    host = Track(m_notifier.Accept(m_listener, &error, nullptr));
    ASSERT_GE(host, 0);
    ASSERT_TRUE(m_notifier.WatchConnected(host));
  }
  // Clears whatever the setup produced, so the checks below count only what follows.
  Serve(100);

  ASSERT_EQ(send(talkative, "data", 4, MSG_NOSIGNAL), 4);
  EXPECT_TRUE(Serve(150).empty()) << "data from an idle device is no close";

  shutdown(graceful, SHUT_WR);
  linger hard{1, 0};  // closing with linger 0 sends a reset
  setsockopt(reset, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  CloseNow(reset);
  auto events = Serve(300);
  ASSERT_EQ(events.size(), 2u);
  for (const auto& event : events) EXPECT_EQ(event.second, SocketNotifier::kCloseEvent);
  // The two closes may be reported in either order, so only which hosts appear is checked, not
  // their order; the host that only received data must not appear.
  EXPECT_TRUE(events[0].first == hosts[0] || events[0].first == hosts[1]);
  EXPECT_NE(events[0].first, events[1].first);
  EXPECT_TRUE(Serve(150).empty()) << "a close is reported once";
}

TEST_F(NotifierTest, UnwatchedSocketsStaySilent) {
  ASSERT_TRUE(m_notifier.WatchListening(m_listener));
  int device = Connect();
  Serve(100);
  int error = 0;
  int host = Track(m_notifier.Accept(m_listener, &error, nullptr));
  ASSERT_TRUE(m_notifier.WatchConnected(host));
  // With both sockets unwatched, neither the shutdown nor the new connection below may produce an
  // event.
  m_notifier.Unwatch(host);
  m_notifier.Unwatch(m_listener);
  shutdown(device, SHUT_RDWR);
  Connect();
  EXPECT_TRUE(Serve(200).empty());
  // -1 is no socket, so watching it is refused.
  EXPECT_FALSE(m_notifier.WatchConnected(-1));
}

}  // namespace
