// The texts of the log view and the panels.
#include <gtest/gtest.h>

#include <cstring>

#include "app/LogFormat.h"
#include "app/RunChoices.h"

namespace kivo {
namespace {

// The texts passed here are short literals, so strcpy stays inside the text buffer.
StatusReport Report(int socket, int deviceId, const char* text) {
  StatusReport r;
  r.socket = socket;
  r.deviceId = deviceId;
  std::strcpy(r.text, text);
  return r;
}

TEST(LogFormat, LinesCountsAndTimes) {
  // The prefix is <ID:slot/device>, with the device number padded to three digits (5 becomes 005).
  // A report with socket and device -1 gets <OSM> instead.
  EXPECT_EQ(FormatLogLine(Report(7, 105, "192.168.0.105"), 0), "<ID:0/105> 192.168.0.105");
  EXPECT_EQ(FormatLogLine(Report(7, 5, "RES OK !!"), 3), "<ID:3/005> RES OK !!");
  EXPECT_EQ(FormatLogLine(Report(-1, -1, "accept() Error"), 0), "<OSM> accept() Error");
  EXPECT_EQ(FormatRemain(2), "Remain Port ....  2 ");
  EXPECT_EQ(FormatCompletion(2, 1), "All threads completed. (succeed 2 / failed 1)");
  // 75 minutes, 3 seconds and 999 ms give " 75:03 ". Minutes do not roll over into hours, and the
  // milliseconds are dropped, not rounded.
  EXPECT_EQ(FormatElapsed((75 * 60 + 3) * 1000 + 999), " 75:03 ");
  EXPECT_EQ(FormatElapsed(0), " 00:00 ");
  EXPECT_EQ(FormatConnectionLabel(0, "192.168.0.105"), "0:[192.168.0.105]");
  // A 40-character address is cut, so the label ends at 31 characters.
  EXPECT_EQ(FormatConnectionLabel(7, std::string(40, '9')).size(), 31u);
}

// The percent is done*100/total rounded down, so 2 of 3 gives 66. A zero total gives 0, and more
// than the total gives 100. The last case uses totals past 32 bits, just under one half, and gives
// 49.
TEST(LogFormat, ProgressPercent) {
  struct Case {
    std::uint64_t done, total;
    int percent;
  };
  const Case cases[] = {
      {1, 3, 33}, {2, 3, 66}, {3, 3, 100}, {5, 0, 0}, {0, 10, 0},
      {7, 3, 100},  // more than announced stays a full bar
      {0xFFFFFFFFFFull, 0x1FFFFFFFFFFull, 49},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent);
  // value1 is read as the unsigned low word and value2 as the high word: 2<<32 | 0xFFFFFFFF =
  // 0x2FFFFFFFF.
  StatusReport r;
  r.value1 = -1;  // low word 0xFFFFFFFF
  r.value2 = 2;
  EXPECT_EQ(ReportCount(r), 0x2FFFFFFFFull);
}

// flashLock alone does not count as something to run. deviceInfo does, and so does a selected role
// with a path. FResetTime stays 1 from its default.
TEST(RunChoices, SettingsFollowTheBoxesAndANeedIsChecked) {
  IniConfig ini;
  ini.flashLock = true;
  ini.autoReboot = false;
  ini.factoryResetTime = 30;
  RunChoices c = ChoicesFromIni(ini);
  EXPECT_FALSE(HasSomethingToRun(c));
  c.deviceInfo = true;
  EXPECT_TRUE(HasSomethingToRun(c));
  c.deviceInfo = false;
  c.roleSelected[ROLE_CSC] = true;
  c.rolePath[ROLE_CSC] = "/data/csc.tar.md5";
  c.pitPath = "/data/a.pit";
  EXPECT_TRUE(HasSomethingToRun(c));

  // Boolean choices become 0 or 1, while the reset time and the paths are copied as they are.
  const DownloadSettings s = BuildDownloadSettings(c);
  EXPECT_EQ(s.FlashLock, 1);
  EXPECT_EQ(s.AutoReboot, 0);
  EXPECT_EQ(s.FResetTime, 1);
  EXPECT_EQ(s.DeviceInfo, 0);
  EXPECT_EQ(s.FactoryResetTime, 30);
  EXPECT_EQ(s.RoleSelected[ROLE_CSC], 1);
  EXPECT_EQ(s.RoleSelected[ROLE_AP], 0);
  EXPECT_EQ(s.RolePath[ROLE_CSC], "/data/csc.tar.md5");
  EXPECT_EQ(s.PitPath, "/data/a.pit");
}

}  // namespace
}  // namespace kivo
