// Runs on real loopback connections: one worker per occupied slot, the supervisor's
// completion, the counts, and what the station does with connections and start
// requests while a run is in progress.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "connections/ManagerFixture.h"
#include "session/Protocol.h"
#include "session/WindowMessages.h"

namespace kivo::test {
namespace {

constexpr unsigned kRunMs = 20000;

std::size_t IndexOf(const std::vector<Report>& reports, unsigned msg, int socket,
                    const std::string& text) {
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const Report& r = reports[i];
    if (r.msg == msg && r.socket == socket && r.text == text) return i;
  }
  return reports.size();
}

TEST(RunControl, ARunWithoutDevicesStartsNoWorkerAndCompletesAtOnce) {
  ManagerFixture f(8);
  ASSERT_GT(f.Listen(), 0);
  int started = -1;
  f.Call([&] { started = f.Manager().StartDownload(DeviceInfoRun()); });
  EXPECT_EQ(started, 0);
  ASSERT_TRUE(f.WaitForCount(UM_DOWNLOAD_PASS, 1, kRunMs));
  ASSERT_EQ(f.Completions().size(), 1u);
  EXPECT_EQ(f.Completions()[0], (std::array<int, 2>{0, 0}));
  bool running = true;
  f.Call([&] { running = f.Manager().IsRunning(); });
  EXPECT_FALSE(running);
}

// Three devices, one of which hangs up in the middle of its run. While the run is
// going, a fourth device connects and a second start is asked for.
TEST(RunControl, CountsResultsFreesEverySlotAndServesLaterConnectionsAfterwards) {
  ManagerFixture f(8);
  ASSERT_GT(f.Listen(), 0);
  f.AddPhone("127.0.0.51");
  f.AddPhone("127.0.0.52");
  ScriptedDevice& quitter = f.AddPhone("127.0.0.53");
  quitter.On(protocol::RQT_INIT, protocol::INIT_OPEN, {ScriptedDevice::Action::kHangUp, {}, {}});
  ASSERT_TRUE(f.WaitForCount(UM_SLOT_STATE, 3));
  const std::vector<Report> connected = f.Of(UM_SLOT_STATE);

  int started = -1;
  f.Call([&] {
    for (int slot = 0; slot < 3; ++slot) f.Manager().SlotTotal(slot, 1000 + slot);
    started = f.Manager().StartDownload(DeviceInfoRun());
  });
  EXPECT_EQ(started, 3);

  int late = f.Connect("127.0.0.54");
  int again = 0;
  f.Call([&] { again = f.Manager().StartDownload(DeviceInfoRun()); });
  EXPECT_EQ(again, -1);

  ASSERT_TRUE(f.Window().WaitFor(
      [](const std::vector<Report>& reports) {
        return std::any_of(reports.begin(), reports.end(), [](const Report& r) {
          return r.msg == UM_SLOT_STATE && r.text == "127.0.0.54";
        });
      },
      kRunMs));
  ASSERT_EQ(f.Completions().size(), 1u);
  EXPECT_EQ(f.Completions()[0], (std::array<int, 2>{2, 1}));

  const std::vector<Report> all = f.Window().Reports();
  const std::size_t completion = IndexOf(all, UM_DOWNLOAD_PASS, -1, "");
  ASSERT_LT(completion, all.size());
  for (int i = 0; i < 2; ++i) {
    EXPECT_LT(IndexOf(all, UM_DOWNLOAD_PASS, connected[i].socket, "Completed.."), completion);
  }
  EXPECT_LT(IndexOf(all, UM_LOG, -1, "Start request ignored: a run is in progress."), completion);

  // After the completion, in slot order: every slot removed, then the late device.
  std::vector<Report> after;
  for (std::size_t i = completion + 1; i < all.size(); ++i) {
    if (all[i].msg == UM_SLOT_STATE) after.push_back(all[i]);
  }
  ASSERT_EQ(after.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(after[i].value1, kSlotRemoved);
    EXPECT_EQ(after[i].text, "Removed!!");
    EXPECT_EQ(after[i].socket, connected[i].socket);
    EXPECT_EQ(after[i].deviceId, connected[i].deviceId);
  }
  // Nothing was removed or accepted while the run went on, though one device hung up.
  for (std::size_t i = 0; i < completion; ++i) {
    if (all[i].msg == UM_SLOT_STATE) {
      EXPECT_NE(all[i].value1, kSlotRemoved);
    }
  }
  EXPECT_EQ(after[3].value1, kSlotConnected);
  EXPECT_EQ(after[3].text, "127.0.0.54");

  int lateSlot = -1;
  std::uint64_t totals = 0;
  f.Call([&] {
    lateSlot = f.Manager().SlotOfSocket(after[3].socket);
    for (int slot = 0; slot < 8; ++slot) totals += f.Manager().SlotTotal(slot, 0);
  });
  EXPECT_EQ(lateSlot, 0);
  EXPECT_EQ(totals, 0u);
  close(late);
}

}  // namespace
}  // namespace kivo::test
