// Line mode in the connection manager: every device that takes a slot starts its own
// session at once, ends with one verdict and frees its slot for the next one, while
// a batch start is refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "connections/ManagerFixture.h"
#include "session/Protocol.h"
#include "session/WindowMessages.h"

namespace kivo::test {
namespace {

constexpr unsigned kRunMs = 20000;

int Removals(const std::vector<Report>& reports) {
  return static_cast<int>(std::count_if(reports.begin(), reports.end(), [](const Report& r) {
    return r.msg == UM_SLOT_STATE && r.value1 == kSlotRemoved;
  }));
}

// One slot: the first phone runs as soon as the line is armed, the second and third
// wait without a slot and take it in turn; the third hangs up in its session and
// fails alone. A batch start is refused meanwhile.
TEST(LineMode, EachDeviceRunsAloneAndHandsItsSlotOn) {
  ManagerFixture f(1);
  ASSERT_GT(f.Listen(), 0);
  f.AddPhone("127.0.0.61");
  ASSERT_TRUE(f.WaitForCount(UM_SLOT_STATE, 1));
  f.AddPhone("127.0.0.62");  // every slot taken: waits without one
  ScriptedDevice& quitter = f.AddPhone("127.0.0.63");  // and after it, one that hangs up
  quitter.On(protocol::RQT_INIT, protocol::INIT_OPEN, {ScriptedDevice::Action::kHangUp, {}, {}});
  int waiting = 0;
  for (unsigned waited = 0; waiting < 2 && waited < kRunMs; waited += 10) {
    f.Call([&] { waiting = f.Manager().SlotlessCount(); });
    if (waiting < 2) usleep(10000);
  }
  ASSERT_EQ(waiting, 2);

  int armed = -1, batch = 0;
  f.Call([&] {
    armed = f.Manager().ArmLine(DeviceInfoRun());
    batch = f.Manager().StartDownload(DeviceInfoRun());
  });
  EXPECT_EQ(armed, 1);
  EXPECT_EQ(batch, -1);

  ASSERT_TRUE(f.WaitForCount(UM_DOWNLOAD_PASS, 2, kRunMs));
  ASSERT_TRUE(f.WaitForCount(UM_DOWNLOAD_FAIL, 1, kRunMs));
  ASSERT_TRUE(f.Window().WaitFor([](const std::vector<Report>& r) { return Removals(r) == 3; },
                                 kRunMs));

  const auto ends = f.Completions();
  ASSERT_EQ(ends.size(), 3u);
  EXPECT_EQ(ends[0], (std::array<int, 2>{1, 0}));
  EXPECT_EQ(ends[1], (std::array<int, 2>{1, 0}));
  EXPECT_EQ(ends[2], (std::array<int, 2>{0, 1}));
  // The device ids in the slot, in order of connection: one verdict each.
  const std::vector<Report> passes = f.Of(UM_DOWNLOAD_PASS);
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[0].deviceId, 61);
  EXPECT_EQ(passes[1].deviceId, 62);
  EXPECT_EQ(f.Of(UM_DOWNLOAD_FAIL)[0].deviceId, 63);

  int connected = -1, sessions = -1;
  bool running = true;
  f.Call([&] {
    f.Manager().StopLine();
    connected = f.Manager().ConnectedCount();
    sessions = f.Manager().LineSessions();
    running = f.Manager().IsRunning();
  });
  EXPECT_EQ(connected, 0);  // no slot leaked
  EXPECT_EQ(sessions, 0);
  EXPECT_FALSE(running);
}

// A stopped line starts nobody: a device that connects afterwards waits in its slot.
TEST(LineMode, AStoppedLineStartsNoNewDevice) {
  ManagerFixture f(2);
  ASSERT_GT(f.Listen(), 0);
  f.Call([&] {
    EXPECT_GE(f.Manager().ArmLine(DeviceInfoRun()), 0);
    f.Manager().StopLine();
  });
  f.AddPhone("127.0.0.64");
  ASSERT_TRUE(f.WaitForCount(UM_SLOT_STATE, 1));
  int sessions = -1, connected = -1;
  f.Call([&] {
    sessions = f.Manager().LineSessions();
    connected = f.Manager().ConnectedCount();
  });
  EXPECT_EQ(sessions, 0);
  EXPECT_EQ(connected, 1);
  EXPECT_TRUE(f.Of(UM_DOWNLOAD_START).empty());
}

}  // namespace
}  // namespace kivo::test
