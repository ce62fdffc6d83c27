// The promises of the blocking socket calls, on real loopback connections: each call
// waits at least its own deadline and not forever, returns what has arrived, and
// fails (without a signal) when the peer has gone. They say nothing of how the
// waiting is done, so that they hold for any way of waiting: each runs with the
// calls of Socket.h on a non-blocking socket and with TimedSocket's, whose waits the
// kernel bounds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Interrupter.h"
#include "platform/Socket.h"
#include "platform/SocketTimed.h"
#include "support/LoopbackPair.h"

namespace kivo::test {
namespace {

using platform::IoResult;
using platform::IoStatus;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kShortMs = 200;      // a deadline the test waits out
constexpr std::uint32_t kPatientMs = 60000;  // a deadline that must never be reached
constexpr auto kForever = std::chrono::seconds(50);  // "it did not wait forever"
constexpr std::size_t kBig = 16u << 20;      // more than the socket buffers hold

// A deadline counts in whole milliseconds, so a call may end within the last one.
void ExpectWaitedOut(Clock::duration waited, std::uint32_t deadlineMs) {
  EXPECT_GT(waited, std::chrono::milliseconds(deadlineMs) - std::chrono::milliseconds(1));
  EXPECT_LT(waited, kForever);
}

// One way of waiting: how the host end is prepared, and its three calls.
struct WayOfWaiting {
  const char* name;
  bool (*prepare)(int fd);
  IoResult (*send)(int fd, const void* data, std::size_t len, std::uint32_t ms);
  IoResult (*sendFile)(int fd, int file, std::uint64_t offset, std::size_t len,
                       std::uint32_t ms);
  IoResult (*receive)(int fd, void* buffer, std::size_t len, std::uint32_t ms);
};

// The TimedSocket of fd, kept from its preparation on as a session keeps its own, so
// that what one call leaves set on the socket is there for the next; one that was
// never prepared (-1) is attached to nothing.
platform::TimedSocket& Timed(int fd) {
  static std::map<int, platform::TimedSocket> sockets;
  return sockets[fd];
}

const WayOfWaiting kPoll = {
    "Poll", platform::SetNonBlocking, platform::SendAll, platform::SendFileRange,
    platform::ReceiveSome};
const WayOfWaiting kKernelTimeouts = {
    "KernelTimeouts",
    [](int fd) { return Timed(fd).Attach(fd); },
    [](int fd, const void* data, std::size_t len, std::uint32_t ms) {
      return Timed(fd).Send(data, len, ms);
    },
    [](int fd, int file, std::uint64_t offset, std::size_t len, std::uint32_t ms) {
      return Timed(fd).SendFile(file, offset, len, ms);
    },
    [](int fd, void* buffer, std::size_t len, std::uint32_t ms) {
      return Timed(fd).Receive(buffer, len, ms);
    }};

// Names the way in the test list instead of its address.
void PrintTo(const WayOfWaiting* way, std::ostream* os) { *os << way->name; }

const WayOfWaiting* g_way = &kPoll;  // the running test's

const WayOfWaiting& Way() { return *g_way; }

class SocketCalls : public ::testing::TestWithParam<const WayOfWaiting*> {
 protected:
  void SetUp() override { g_way = GetParam(); }
};

std::string WayName(const ::testing::TestParamInfo<const WayOfWaiting*>& info) {
  return info.param->name;
}

// The host end prepared as a session's transport prepares its socket.
void PrepareLikeASession(int fd) { ASSERT_TRUE(Way().prepare(fd)); }

// A file of size bytes (a sparse one: the test reads none of it).
int TempFile(std::size_t size) {
  char path[] = "/tmp/netkivo3-socket-calls-XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) {
    unlink(path);
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) std::abort();
  }
  return fd;
}

// One of the three calls, moving len bytes over fd under timeoutMs.
struct Call {
  const char* name;
  std::function<IoResult(int fd, std::size_t len, std::uint32_t timeoutMs)> run;
};

std::vector<Call> SendCalls() {
  return {
      {"SendAll",
       [](int fd, std::size_t len, std::uint32_t ms) {
         std::vector<char> data(len, 'k');
         return Way().send(fd, data.data(), len, ms);
       }},
      {"SendFileRange",
       [](int fd, std::size_t len, std::uint32_t ms) {
         const int file = TempFile(len);
         IoResult r = Way().sendFile(fd, file, 0, len, ms);
         close(file);
         return r;
       }},
  };
}

TEST_P(SocketCalls, ASilentPeerTimesEachCallOutAfterItsDeadlineNotBeforeAndNotForever) {
  std::vector<Call> calls = SendCalls();
  calls.push_back({"ReceiveSome", [](int fd, std::size_t len, std::uint32_t ms) {
                     std::vector<char> buffer(len);
                     return Way().receive(fd, buffer.data(), len, ms);
                   }});
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    LoopbackPair pair;  // the device end never reads and never writes
    PrepareLikeASession(pair.Host());
    const auto start = Clock::now();
    const IoResult r = call.run(pair.Host(), kBig, kShortMs);
    const auto waited = Clock::now() - start;
    EXPECT_EQ(r.status, IoStatus::kTimedOut);
    EXPECT_LT(r.count, kBig);
    ExpectWaitedOut(waited, kShortMs);
  }
}

TEST_P(SocketCalls, EveryCallHasAFreshDeadline) {
  LoopbackPair pair;
  PrepareLikeASession(pair.Host());
  char byte = 0;
  ASSERT_EQ(Way().receive(pair.Host(), &byte, 1, kShortMs).status,
            IoStatus::kTimedOut);
  // The byte comes well after the first call's deadline has passed; the next call
  // must wait for it instead of failing on a deadline left over from before.
  std::thread peer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kShortMs));
    WriteAll(pair.Device(), "k", 1);
  });
  const IoResult r = Way().receive(pair.Host(), &byte, 1, kPatientMs);
  peer.join();
  EXPECT_EQ(r.status, IoStatus::kOk);
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(byte, 'k');

  // A send after a time-out gets its own deadline as well: the socket still works.
  const IoResult sent = Way().send(pair.Host(), "ok", 2, kPatientMs);
  EXPECT_EQ(sent.status, IoStatus::kOk);
  char two[2];
  ASSERT_TRUE(ReadExact(pair.Device(), two, 2));
  EXPECT_EQ(std::memcmp(two, "ok", 2), 0);
}

TEST_P(SocketCalls, AReceiveReturnsWhatHasArrivedWithoutWaitingForTheRest) {
  LoopbackPair pair;
  PrepareLikeASession(pair.Host());
  ASSERT_TRUE(WriteAll(pair.Device(), "abc", 3));
  char buffer[64] = {};
  // A receive that waited for all 64 bytes would run into the (patient) deadline.
  const IoResult r = Way().receive(pair.Host(), buffer, sizeof buffer, kPatientMs);
  ASSERT_EQ(r.status, IoStatus::kOk);
  ASSERT_GE(r.count, 1u);
  ASSERT_LE(r.count, 3u);
  EXPECT_EQ(std::memcmp(buffer, "abc", r.count), 0);
}

TEST_P(SocketCalls, APeerThatClosesEndsAReceiveOnceItsBytesAreRead) {
  LoopbackPair pair;
  PrepareLikeASession(pair.Host());
  ASSERT_TRUE(WriteAll(pair.Device(), "last", 4));
  pair.CloseDevice();
  char buffer[16];
  std::size_t got = 0;
  IoResult r;
  while ((r = Way().receive(pair.Host(), buffer + got, sizeof buffer - got,
                                    kPatientMs)).status == IoStatus::kOk) {
    got += r.count;
  }
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::memcmp(buffer, "last", 4), 0);
  EXPECT_EQ(r.status, IoStatus::kPeerClosed);
  // And keeps saying so at once.
  EXPECT_EQ(Way().receive(pair.Host(), buffer, 1, kPatientMs).status,
            IoStatus::kPeerClosed);
}

TEST_P(SocketCalls, CallsOnNoSocketFailAtOnce) {
  char byte = 0;
  const auto start = Clock::now();
  for (const Call& call : SendCalls()) {
    EXPECT_EQ(call.run(-1, 1, kPatientMs).status, IoStatus::kError) << call.name;
  }
  EXPECT_EQ(Way().receive(-1, &byte, 1, kPatientMs).status, IoStatus::kError);
  EXPECT_LT(Clock::now() - start, kForever);
}

// A send to a peer that has gone fails with EPIPE (or a reset) and raises no
// SIGPIPE, whose default action would end the station with every device's run. Each
// case runs in a child process that keeps the default action, so a signal shows as
// the child's death.
using SocketCallsDeathTest = SocketCalls;

TEST_P(SocketCallsDeathTest, ASendToAPeerThatHasGoneFailsWithoutASignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Call& call : SendCalls()) {
    SCOPED_TRACE(call.name);
    EXPECT_EXIT(
        {
          signal(SIGPIPE, SIG_DFL);
          LoopbackPair pair;
          PrepareLikeASession(pair.Host());
          pair.CloseDevice();
          const IoResult r = call.run(pair.Host(), kBig, kPatientMs);
          const bool failed = r.status == IoStatus::kError && r.count < kBig &&
                              (r.error == EPIPE || r.error == ECONNRESET);
          sigset_t pending;
          sigpending(&pending);
          _exit(failed && !sigismember(&pending, SIGPIPE) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Signals that arrive while a call waits neither fail the call nor cut its deadline
// short.
class SignalDuringWait : public SocketCalls {
 protected:
  void SetUp() override {
    SocketCalls::SetUp();
    PrepareLikeASession(m_pair.Host());
  }

  Interrupter m_signals;
  LoopbackPair m_pair;
};

TEST_P(SignalDuringWait, AReceiveGoesOnWaitingForItsBytes) {
  std::thread peer = m_signals.InterruptMe([this] { WriteAll(m_pair.Device(), "k", 1); });
  char byte = 0;
  const IoResult r = Way().receive(m_pair.Host(), &byte, 1, kPatientMs);
  peer.join();
  EXPECT_EQ(r.status, IoStatus::kOk);
  EXPECT_EQ(byte, 'k');
  EXPECT_GT(Interrupter::Count(), 0);  // signals sent close together may merge
}

TEST_P(SignalDuringWait, AReceiveStillTimesOutAfterItsDeadline) {
  const std::uint32_t deadlineMs = 400;  // longer than the signals last, mostly
  std::thread peer = m_signals.InterruptMe();
  const auto start = Clock::now();
  char byte = 0;
  const IoResult r = Way().receive(m_pair.Host(), &byte, 1, deadlineMs);
  const auto waited = Clock::now() - start;
  peer.join();
  EXPECT_EQ(r.status, IoStatus::kTimedOut);
  ExpectWaitedOut(waited, deadlineMs);
}

TEST_P(SignalDuringWait, ASendGoesOnOnceThePeerReads) {
  std::atomic<bool> drained{false};
  std::thread peer = m_signals.InterruptMe([this, &drained] {
    std::vector<char> sink(1 << 16);
    std::size_t total = 0;
    while (total < kBig) {
      ssize_t n = read(m_pair.Device(), sink.data(), sink.size());
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
    drained = total == kBig;
  });
  std::vector<char> data(kBig, 'k');
  const IoResult r = Way().send(m_pair.Host(), data.data(), data.size(), kPatientMs);
  peer.join();
  EXPECT_EQ(r.status, IoStatus::kOk);
  EXPECT_EQ(r.count, kBig);
  EXPECT_TRUE(drained);
}

int SendBufferOf(int fd) {
  int bytes = 0;
  socklen_t length = sizeof bytes;
  EXPECT_EQ(getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, &length), 0);
  return bytes;
}

// A packet larger than the send buffer gets room for two of it; a buffer that is
// already larger is never made smaller; no socket is an error, not a crash.
TEST(TimedSocketSendBuffer, HoldsTwoPacketsAndNeverShrinks) {
  LoopbackPair pair;
  platform::TimedSocket socket;
  ASSERT_TRUE(socket.Attach(pair.Host()));
  // Loopback starts with megabytes; a fresh link of a real network with tens of
  // kilobytes, as set here.
  const int small = 32 << 10;
  ASSERT_EQ(setsockopt(pair.Host(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  constexpr int kPacket = 256 << 10;
  ASSERT_LT(SendBufferOf(pair.Host()), 2 * kPacket);
  EXPECT_EQ(socket.ReserveSendBuffer(kPacket), 0);
  const int reserved = SendBufferOf(pair.Host());
  EXPECT_GE(reserved, 2 * kPacket);
  EXPECT_EQ(socket.ReserveSendBuffer(4096), 0);
  EXPECT_EQ(SendBufferOf(pair.Host()), reserved);

  platform::TimedSocket none;
  EXPECT_NE(none.ReserveSendBuffer(kPacket), 0);
  socket.Detach();
}

INSTANTIATE_TEST_SUITE_P(Ways, SocketCalls, ::testing::Values(&kPoll, &kKernelTimeouts), WayName);
INSTANTIATE_TEST_SUITE_P(Ways, SocketCallsDeathTest, ::testing::Values(&kPoll, &kKernelTimeouts),
                         WayName);
INSTANTIATE_TEST_SUITE_P(Ways, SignalDuringWait, ::testing::Values(&kPoll, &kKernelTimeouts),
                         WayName);

}  // namespace
}  // namespace kivo::test
