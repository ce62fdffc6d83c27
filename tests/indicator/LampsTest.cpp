#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimFixture.h"
#include "indicator/IndicatorLamps.h"
#include "session/WindowMessages.h"

namespace kivo {
namespace {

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
  IndicatorLamps lamps(started.sim.SlavePath(), pacer.Pause());
  ASSERT_TRUE(lamps.Enabled());

  struct Case {
    unsigned msg;
    int socket;
    int slot;
    const char* frame;  // nullptr: nothing sent
  };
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
    EXPECT_EQ(lamps.OnReport(c.msg, ReportFor(c.socket), c.slot), c.frame != nullptr);
    if (expected.empty() && c.frame != nullptr) expected.push_back(":S1VER? EA");
    if (c.frame != nullptr) expected.push_back(c.frame);
    EXPECT_EQ(started.sim.Frames(), expected);
  }
}

TEST(IndicatorLamps, NoPortMeansNoCommand) {
  IndicatorLamps lamps("");
  EXPECT_FALSE(lamps.Enabled());
  EXPECT_FALSE(lamps.OnReport(UM_DOWNLOAD_START, ReportFor(3), 0));
}

}  // namespace
}  // namespace kivo
