/*
 * Tests IndicatorLamps, which turns status reports into lamp commands written to the simulated
 * controller's pty. The first test feeds reports one at a time and, after each, waits for the
 * lamps to go idle and compares the controller's whole frame log. The second holds every
 * controller reply, so it can check that OnReport never waits on the controller and that queued
 * commands still go out in order. The last shows that an empty port path turns the lamps off.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "SimFixture.h"
#include "indicator/IndicatorFrame.h"
#include "indicator/IndicatorLamps.h"
#include "session/WindowMessages.h"

namespace kivo {
namespace {

// Upper bound for WaitIdle; it is kept large so that a slow build does not fail the test.
constexpr std::uint32_t kIdleMs = 60000;

// Socket -1 is the report sent when a run completes. It gets device id -1, and every other socket
// gets device id 7.
StatusReport ReportFor(int socket) {
  StatusReport report;
  report.socket = socket;
  report.deviceId = socket == -1 ? -1 : 7;
  return report;
}

TEST(IndicatorLamps, ReportsBecomeCommandsAtSlotPlusOne) {
  test::StartedSim started;
  ASSERT_TRUE(started.ok);
  test::SimPacer pacer(started.sim);
  // The pacer's pause makes each reply wait block until the simulator has answered that frame, so
  // each frame's reply is readable before the next poll.
  IndicatorLamps lamps(started.sim.SlavePath(), pacer.Pause());
  ASSERT_TRUE(lamps.Enabled());

  struct Case {
    unsigned msg;
    int socket;
    int slot;
    const char* frame;  // nullptr: nothing sent
  };
  // A frame names position slot + 1, so slot 0 gives ":S1…" and slot 7 gives ":S8…". Slot 8, slot
  // -1, socket -1 and the progress, log and slot-state messages send nothing.
  const Case cases[] = {
      {UM_DOWNLOAD_START, 11, 0, ":S1ADST EA"},
      {UM_DOWNLOAD_START, 12, 1, ":S2ADST EB"},
      {UM_DOWNLOAD_PROGRESS, 11, 0, nullptr},
      {UM_LOG, 11, 0, nullptr},
      {UM_SLOT_STATE, 11, 0, nullptr},
      {UM_DOWNLOAD_PASS, 11, 0, ":S1ADOK DD"},
      {UM_DOWNLOAD_FAIL, 12, 1, ":S2ADNG D9"},
      {UM_DOWNLOAD_FAIL, 13, 7, ":S8ADNG DF"},
      {UM_DOWNLOAD_PASS, -1, 8, nullptr},  // the run completed
      {UM_DOWNLOAD_FAIL, 14, 8, nullptr},  // no such position
      {UM_DOWNLOAD_START, 14, -1, nullptr},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.msg) + " slot " + std::to_string(c.slot));
    // OnReport returns true exactly when it queued a command.
    EXPECT_EQ(lamps.OnReport(c.msg, ReportFor(c.socket), c.slot), c.frame != nullptr);
    ASSERT_TRUE(lamps.WaitIdle(kIdleMs));
    // The first command is preceded by a version probe. Cases that send nothing before it leave
    // the log empty.
    if (expected.empty() && c.frame != nullptr) expected.push_back(":S1VER? EA");
    if (c.frame != nullptr) expected.push_back(c.frame);
    // The whole log is compared after every case, so a case that should send nothing fails if any
    // extra frame shows up.
    EXPECT_EQ(started.sim.Frames(), expected);
  }
}

// A controller that answers only when the test lets it: while it holds the first
// exchange, reports for every position are queued at once; each command then goes
// out in the order queued, and the ones still queued when the lamps are destroyed
// go out before the destructor returns.
TEST(IndicatorLamps, ASlowControllerHoldsNoReportAndLosesNoCommand) {
  sim::SimSettings slow;
  // Replies are held back until EndDelays is called.
  slow.replyDelayMs = 600000;
  test::StartedSim started(slow);
  ASSERT_TRUE(started.ok);
  std::vector<std::string> expected = {":S1VER? EA"};
  {
    std::size_t frames = 0;
    // Only the pause that waits for a reply blocks. It blocks until the simulator has answered the
    // next frame, which cannot happen before EndDelays.
    IndicatorLamps lamps(started.sim.SlavePath(), [&](std::uint32_t ms) {
      if (ms == CThreadMdlControl::kReplyWaitMs) {
        EXPECT_TRUE(started.sim.WaitAnswered(++frames, 600000));
      }
    });
    // Opening sends the probe, and the probe's reply wait is what stalls the commands behind it.
    lamps.Open();
    const std::pair<unsigned, int> kinds[] = {
        {UM_DOWNLOAD_START, 1}, {UM_DOWNLOAD_PASS, 2}, {UM_DOWNLOAD_FAIL, 3}};
    // 24 reports in all: start, then pass, then fail, each for slots 0 to 7. The expected frames
    // are built with the same MakeIndicatorCommand kinds 1, 2 and 3.
    for (auto [msg, kind] : kinds) {
      for (int slot = 0; slot < 8; ++slot) {
        EXPECT_TRUE(lamps.OnReport(msg, ReportFor(20 + slot), slot));
        IndicatorFrame frame;
        ASSERT_TRUE(MakeIndicatorCommand(kind, slot + 1, &frame));
        expected.push_back(sim::DescribeFrame(frame));
      }
    }
    EXPECT_EQ(lamps.Finished(), 0u) << "the probe is still waiting for its answer";
    // Only the probe can have reached the controller while its reply is still held.
    EXPECT_LE(started.sim.Frames().size(), 1u);
    // Releasing the replies lets the queued commands drain. The closing brace then destroys the
    // lamps, which must flush whatever is still queued.
    started.sim.EndDelays();
  }
  // The probe plus 24 commands, in the order the reports were made.
  EXPECT_EQ(started.sim.Frames(), expected);
}

TEST(IndicatorLamps, NoPortMeansNoCommand) {
  // With an empty port path there is nothing to open, so every report is dropped.
  IndicatorLamps lamps("");
  EXPECT_FALSE(lamps.Enabled());
  EXPECT_FALSE(lamps.OnReport(UM_DOWNLOAD_START, ReportFor(3), 0));
}

}  // namespace
}  // namespace kivo
