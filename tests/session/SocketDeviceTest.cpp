// The transport's time-out and closing rules, on real loopback sockets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Alerts.h"
#include "session/SocketDevice.h"
#include "support/LoopbackPair.h"

namespace kivo::test {
namespace {

class SocketDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetBeepSink([this] { ++beeps; });
    ASSERT_TRUE(device.Attach(pair.ReleaseHost()));
  }
  void TearDown() override { platform::SetBeepSink({}); }

  std::atomic<int> beeps{0};
  LoopbackPair pair;
  SocketDevice device;
};

TEST_F(SocketDeviceTest, SilentPeerTimesOutClosesAndFailsLaterCallsAtOnce) {
  device.SetTimeoutMs(150);
  char buffer[8];
  EXPECT_FALSE(device.TimedReceive(buffer, sizeof buffer, nullptr));
  EXPECT_EQ(beeps.load(), 2);  // the time-out, then the failed call
  EXPECT_TRUE(device.TimedOut());
  EXPECT_EQ(device.Handle(), -1);

  // The peer sees the connection end.
  char probe;
  EXPECT_FALSE(ReadExact(pair.Device(), &probe, 1));

  device.SetTimeoutMs(60000);  // a later call must not wait for anything
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(device.TimedSend("x", 1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(device.TimedOut());
}

TEST_F(SocketDeviceTest, PeerCloseFailsReceiveWithoutBeep) {
  pair.CloseDevice();
  char buffer[8];
  EXPECT_FALSE(device.TimedReceive(buffer, sizeof buffer, nullptr));
  EXPECT_EQ(beeps.load(), 0);
  EXPECT_FALSE(device.TimedOut());
}

TEST_F(SocketDeviceTest, ChunksEachGetAFreshTimeOut) {
  // Eight bytes in three, then five, then (second case) one byte at a time with a
  // pause shorter than the time-out but a total far longer.
  device.SetTimeoutMs(400);
  std::thread peer([&] {
    WriteAll(pair.Device(), "abc", 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    WriteAll(pair.Device(), "defgh", 5);
    for (char c : std::string("12345678")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
      WriteAll(pair.Device(), &c, 1);
    }
  });
  char buffer[9] = {};
  unsigned count = 0;
  EXPECT_TRUE(device.TimedReceive(buffer, 8, &count));
  EXPECT_EQ(count, 8u);
  EXPECT_STREQ(buffer, "abcdefgh");
  EXPECT_TRUE(device.TimedReceive(buffer, 8, &count));
  EXPECT_STREQ(buffer, "12345678");
  EXPECT_EQ(beeps.load(), 0);
  peer.join();
}

TEST_F(SocketDeviceTest, ZeroLengthReceiveReadsNothing) {
  unsigned count = 99;
  EXPECT_TRUE(device.TimedReceive(nullptr, 0, &count));
  EXPECT_EQ(count, 0u);
  device.SetTimeoutMs(50);
  char b;
  EXPECT_FALSE(device.TimedReceive(&b, 1, nullptr));
  EXPECT_FALSE(device.TimedReceive(nullptr, 0, nullptr));  // after the time-out: false
}

TEST(SocketDeviceAttach, RefusesWhatIsNotASocket) {
  SocketDevice device;
  EXPECT_FALSE(device.Attach(-1));
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_FALSE(device.Attach(pipeFds[0]));
  close(pipeFds[0]);
  close(pipeFds[1]);
}

}  // namespace
}  // namespace kivo::test
