// The fault matrix, end to end: netkivo3-cli against eight netkivo3-phone processes
// on loopback, six of them misbehaving in one way each and two honest, with the
// simulated indicator controller on a pseudo-terminal. Every faulty phone must end
// with exactly the failure reports of its case (the log lines that report a
// failure, in order) and, unless its fault is one the station tolerates, FAIL;
// every other phone must PASS with each partition byte-identical to the package;
// every phone gets exactly one verdict on the console and one verdict lamp; the
// counts line and the exit code must match; and no run may take longer than its
// time-outs allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "faults/FaultStation.h"
#include "faults/LampRecorder.h"

namespace kivo::test {
namespace {

constexpr int kFaultyPerRun = 6;   // phones 0-5; phones 6 and 7 are honest
constexpr long kHangBoundMs = 45000;  // a few time-outs of 1 s plus a generous margin

// Report texts.
const std::string kW = "Complete(Write) operation failed.";
const std::string kRejected = "Rqt ID: 102 Fail. (Res: 0xFFFFFFFF)";
const std::string kUndefined = "RQT undefined Ack";
const std::string kReadFail = "RQT Read Fail";
const std::string kEitherFail = "RQT Read Fail|RQT Write Fail";  // after a peer hung up
const std::string kLock = "Lock operation failed.";
const std::string kRepartition = "Re-Partition operation failed.";
const std::string kNoPit = "There is no PIT partition.";
const std::string kXmitDownload = "RQT RQT_XMIT_DATA_DOWNLOAD";
const std::string kXmitStart = "RQT RQT_XMIT_DATA_START";
const std::string kXmitComplete = "RQT RQT_XMIT_DATA_COMPLETE";
const std::string kPacketLost = "__XmitData_Read|__XmitData_Write";

// What a device did not take of a request whose result the run does not need.
std::string Refused(const std::string& what, const std::string& request, int code) {
  return "The device refused " + what + " (request " + request + ", answer -1, " +
         std::to_string(code) + "); the run goes on.";
}
std::string NoAnswer(const std::string& what, const std::string& request) {
  return "No answer to " + what + " (request " + request + "); the run goes on.";
}
std::string WrongHandshake(const std::string& shown) {
  return "Wrong handshake: the device answered \"" + shown + "\", not \"VEKA\".";
}

struct Case {
  std::string name;
  std::vector<std::string> phoneArgs;
  std::vector<std::string> reports;  // "a|b": either text
  bool passes = false;               // a fault the station tolerates
};

// Lines that report a failure or a refused value; the normal progress lines are not
// part of a case's expectation.
bool IsFailureLine(const std::string& line) {
  for (const char* mark : {"Fail", "FAIL", "fail", "RQT ", "XmitData", "refused", "not usable",
                           "does not hold", "Invalid Data", "no PIT", "Wrong handshake",
                           "the run goes on"}) {
    if (line.find(mark) != std::string::npos) return true;
  }
  return false;
}

bool Matches(const std::string& line, const std::string& expected) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t bar = expected.find('|', at);
    if (line == expected.substr(at, bar == std::string::npos ? bar : bar - at)) return true;
    if (bar == std::string::npos) return false;
    at = bar + 1;
  }
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

std::string Counts(int succeeded, int failed) {
  return "<OSM> All threads completed. (succeed " + std::to_string(succeeded) + " / failed " +
         std::to_string(failed) + ")\n";
}

using Lamps = std::map<char, std::vector<std::string>>;

// One verdict per device on every channel the station drives: the console's line
// and the indicator controller's lamp, PASS (ADOK) exactly when the log says so.
void CheckVerdicts(const StationRun& run, const Lamps* lamps, int phone, bool passes) {
  const std::vector<std::string> verdicts = run.Verdicts(phone);
  ASSERT_EQ(verdicts.size(), 1u) << ::testing::PrintToString(verdicts);
  EXPECT_EQ(verdicts[0] == "PASS", passes) << verdicts[0];
  if (!passes) {
    EXPECT_EQ(verdicts[0].rfind("FAIL: ", 0), 0u) << verdicts[0];
  }
  if (!lamps) return;
  const int slot = run.SlotOf(phone);
  ASSERT_GE(slot, 0);
  const auto at = lamps->find(static_cast<char>('1' + slot));
  ASSERT_NE(at, lamps->end()) << "no lamp for slot " << slot;
  const std::vector<std::string>& commands = at->second;
  const auto verdictLamps = std::count_if(commands.begin(), commands.end(), [](const auto& c) {
    return c == "ADOK" || c == "ADNG";
  });
  EXPECT_EQ(verdictLamps, 1) << ::testing::PrintToString(commands);
  EXPECT_EQ(commands.back(), passes ? "ADOK" : "ADNG") << ::testing::PrintToString(commands);
}

void CheckPhone(const StationRun& run, const FaultStation& station, int phone, const Case& c,
                bool smd, bool deviceInfo, const Lamps* lamps = nullptr) {
  SCOPED_TRACE(c.name);
  CheckVerdicts(run, lamps, phone, c.passes);
  const std::vector<std::string> lines = run.DeviceLines(phone);
  std::vector<std::string> failures;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(failures), IsFailureLine);
  bool same = failures.size() == c.reports.size();
  for (std::size_t i = 0; same && i < failures.size(); ++i) same = Matches(failures[i], c.reports[i]);
  EXPECT_TRUE(same) << "reports:\n" << Join(failures) << "expected:\n" << Join(c.reports);
  EXPECT_EQ(run.Passed(phone), c.passes) << Join(lines);
  if (c.passes && !deviceInfo) {
    EXPECT_TRUE(station.StoredAll(phone, smd)) << "a pass must have written every byte";
  }
  if (!c.passes) {
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Removed!!");
  }
}

// The station and the indicator controller its runs light.
struct LitStation {
  LitStation() {
    EXPECT_TRUE(lamp.Ok()) << "the indicator controller did not start";
    station.UseIndicator(lamp.Pty());
  }
  FaultStation station;
  LampRecorder lamp;
};

// Runs the cases six at a time beside two honest phones.
void RunCases(const LitStation& lit, const std::vector<std::string>& stationArgs,
              const std::vector<Case>& cases, bool smd = false, bool deviceInfo = false) {
  const FaultStation& station = lit.station;
  for (std::size_t first = 0; first < cases.size(); first += kFaultyPerRun) {
    const std::size_t n = std::min<std::size_t>(kFaultyPerRun, cases.size() - first);
    std::vector<std::vector<std::string>> phones;
    for (std::size_t i = 0; i < n; ++i) phones.push_back(cases[first + i].phoneArgs);
    phones.push_back({});
    phones.push_back({});
    const std::size_t mark = lit.lamp.Mark();
    const StationRun run = station.Run(stationArgs, phones);
    SCOPED_TRACE(run.out + run.err);
    ASSERT_EQ(run.phoneExits.size(), phones.size()) << "the station did not listen";
    Lamps lamps;
    ASSERT_TRUE(lit.lamp.CommandsSince(mark, &lamps)) << "the lamp log did not settle";

    int passed = 2;
    for (std::size_t i = 0; i < n; ++i) {
      CheckPhone(run, station, static_cast<int>(i), cases[first + i], smd, deviceInfo, &lamps);
      passed += cases[first + i].passes ? 1 : 0;
    }
    for (int honest = static_cast<int>(n); honest < static_cast<int>(n) + 2; ++honest) {
      SCOPED_TRACE("honest phone " + std::to_string(honest));
      CheckVerdicts(run, &lamps, honest, true);
      EXPECT_TRUE(run.Passed(honest)) << "honest phone " << honest;
      if (!deviceInfo) {
        EXPECT_TRUE(station.StoredAll(honest, smd)) << "honest phone " << honest;
      }
      EXPECT_EQ(run.phoneExits[honest], 0) << "honest phone " << honest;
    }
    const int failed = static_cast<int>(n) + 2 - passed;
    const bool line =
        std::find(stationArgs.begin(), stationArgs.end(), "--line") != stationArgs.end();
    const std::string counts = line ? "<OSM> Line stopped: " + std::to_string(passed) +
                                          " passed, " + std::to_string(failed) + " failed\n"
                                    : Counts(passed, failed);
    EXPECT_NE(run.out.find(counts), std::string::npos);
    EXPECT_EQ(run.exitCode, failed == 0 ? 0 : 1);
    EXPECT_LT(run.elapsedMs, kHangBoundMs) << "the run outlasted its time-outs";
  }
}

// The text a device error code gets when it rejects a request of sub-id 3.
struct Code {
  int value;
  std::string text;
};
const Code kCodes[] = {{-2, "FAIL! (WP)"},   {-3, "FAIL! (Erase)"}, {-4, "FAIL! (Write)"},
                       {-5, "FAIL! (Auth)"}, {-6, "FAIL! (Size)"},  {-7, "FAIL! (Ext4)"},
                       {-2147483647 - 1, kW}, {12345, "FAIL!"},     {-1, "FAIL!"},
                       {0, "FAIL!"}};

Case Reject(const std::string& request, int code, std::vector<std::string> reports,
            bool passes = false) {
  return {"reject " + request + " with " + std::to_string(code),
          {"--reject", request + ":-1:" + std::to_string(code)},
          std::move(reports),
          passes};
}

// With every option on, a phone sees these requests in this order. The CP image is
// the fifth block, so its requests are the fifth 102/0, 102/2 and 102/3.
TEST(FaultMatrix, EveryCompletionRejectedWithEveryDeviceCode) {
  LitStation station;
  std::vector<Case> cases;
  for (const Code& code : kCodes) {
    cases.push_back(Reject("100/3", code.value, {code.text, kRejected, kUndefined, kLock}));
    cases.push_back(
        Reject("101/3@1", code.value, {code.text, kRejected, kUndefined, kRepartition}));
    cases.push_back(
        Reject("101/3@2", code.value, {code.text, kRejected, kUndefined, kW, "DATA WRITE FAIL3"}));
    cases.push_back(
        Reject("102/3", code.value, {code.text, kRejected, kUndefined, kXmitComplete, kW}));
    cases.push_back(Reject("102/3@5", code.value, {code.text, kRejected, kUndefined, kW}));
  }
  RunCases(station, station.station.FlashEverything(), cases);
}

TEST(FaultMatrix, EveryOtherRequestRejected) {
  LitStation station;
  const std::vector<std::string> bad = {kRejected, kUndefined};
  auto with = [&](std::vector<std::string> step) {
    std::vector<std::string> all = bad;
    all.insert(all.end(), step.begin(), step.end());
    return all;
  };
  const std::vector<Case> cases = {
      Reject("100/0", -5, with({kW})),
      // The answer is not looked at, but this phone keeps its own packet size of
      // 16384 while the station sends 4096: the first packet times out.
      Reject("100/5", -4,
             {Refused("the packet size", "100/5", -4), "__XmitData_Read", "XmitData", kW}),
      Reject("100/2", -3, {Refused("the total size", "100/2", -3)}, true),  // nor is the total's
      Reject("100/7", -3, with({kW})),
      Reject("100/8", -2, with({kW})),
      Reject("101/0", -6, with({kW})),
      Reject("101/2@1", -7, with({kW})),
      Reject("101/1", -4, with({kNoPit})),
      Reject("102/0", -4, with({kXmitDownload, kW})),
      Reject("102/2", -5, with({kXmitStart, kW})),
      Reject("102/0@5", -4, with({kW})),
      Reject("102/2@5", 7, with({kW})),
      Reject("100/10", -2, with({kW})),
      Reject("103/0", -3, with({kW})),
      // A reboot refused after every byte went through: the one case of a refusal that
      // still passes, with a single ADOK.
      Reject("103/1", -4, {Refused("the reboot", "103/1", -4)}, true),
      {"ack of another request to 102/3",
       {"--reject", "102/3:101:5"},
       {"Rqt ID: 102 Fail. (Res: 0x00000065)", kUndefined, kXmitComplete, kW}},
      {"ack of another request to 100/0",
       {"--reject", "100/0:102:0"},
       {"Rqt ID: 100 Fail. (Res: 0x00000066)", kUndefined, kW}},
      {"table size equal to the failure value",
       {"--reject", "101/1:101:-2147483648"},
       {kNoPit}},
  };
  RunCases(station, station.station.FlashEverything(), cases);
}

// What the station reports when the phone hangs up on, or stops answering, each
// request: the request's acknowledgement cannot be read, later requests of the step
// fail on the broken connection, and the step reports its own failure.
struct Step {
  std::string request;
  std::vector<std::string> reports;
  bool passes = false;
};
const Step kSteps[] = {
    {"100/0", {kReadFail, kW}},
    {"100/5",
     {kReadFail, NoAnswer("the packet size", "100/5"), kEitherFail,
      NoAnswer("the total size", "100/2"), kEitherFail, kLock}},
    {"100/2", {kReadFail, NoAnswer("the total size", "100/2"), kEitherFail, kLock}},
    {"100/3", {kReadFail, kLock}},
    {"100/7", {kReadFail, kW}},
    {"100/8", {kReadFail, kW}},
    {"101/0", {kReadFail, kW}},
    {"101/2@1", {kReadFail, kW}},
    {"101/3@1", {kReadFail, kRepartition}},
    {"101/1", {kReadFail, kNoPit}},
    {"101/2@2", {kW, "DATA WRITE FAIL2"}},  // a table block has no acknowledgement
    {"101/3@2", {kReadFail, kW, "DATA WRITE FAIL3"}},
    {"102/0", {kReadFail, kXmitDownload, kW}},
    {"102/2", {kReadFail, kXmitStart, kW}},
    {"102/3", {kReadFail, kXmitComplete, kW}},
    {"102/0@5", {kReadFail, kW}},
    {"102/3@5", {kReadFail, kW}},
    {"100/10", {kReadFail, kW}},
    {"103/0", {kReadFail, kW}},
    {"103/1", {kReadFail, NoAnswer("the reboot", "103/1")}, true},  // closed: the run has passed
};

std::vector<Case> BrokenAtEveryStep(const std::string& option, const std::string& what) {
  std::vector<Case> cases;
  for (const Step& step : kSteps) {
    cases.push_back({what + " at " + step.request, {option, step.request}, step.reports,
                     step.passes});
  }
  return cases;
}

TEST(FaultMatrix, ConnectionDroppedAtEveryStepAndInTheMiddleOfAnImage) {
  LitStation station;
  std::vector<Case> cases = BrokenAtEveryStep("--drop-at", "dropped");
  cases.push_back({"dropped in the handshake", {"--handshake-reply", "drop"}, {kW}});
  // The first data the phone takes is the partition table, whose write is not
  // checked: the next request fails on the closed connection.
  cases.push_back({"dropped in the partition table", {"--drop-after-bytes", "1"},
                   {kPacketLost, "RQT Write Fail", kRepartition}});
  cases.push_back({"dropped inside the system image", {"--drop-after-bytes", "500000"},
                   {kPacketLost, "XmitData", kW}});
  cases.push_back({"dropped inside the modem image", {"--drop-after-bytes", "1095000"},
                   {kPacketLost, kW}});
  RunCases(station, station.station.FlashEverything(), cases);
}

// Line mode: each phone starts on its own as it connects, and a fault of one ends
// only that phone's session, with one verdict on every channel.
TEST(FaultMatrix, LineModeEndsEachFaultyPhoneAlone) {
  LitStation station;
  const std::vector<Case> cases = {
      {"dropped in the handshake", {"--handshake-reply", "drop"}, {kW}},
      {"dropped inside the system image", {"--drop-after-bytes", "500000"},
       {kPacketLost, "XmitData", kW}},
      {"silent inside the modem image", {"--stall-after-packets", "270"},
       {"__XmitData_Read", kW}},
      {"lower-case handshake", {"--handshake-reply", "veka"}, {WrongHandshake("veka")}},
      Reject("102/3", -4, {"FAIL! (Write)", kRejected, kUndefined, kXmitComplete, kW}),
  };
  std::vector<std::string> args = station.station.FlashEverything();
  args.push_back("--line");
  RunCases(station, args, cases);
}

TEST(FaultMatrix, StallAtEveryStepEndsAfterTheTimeout) {
  LitStation station;
  std::vector<Case> cases = BrokenAtEveryStep("--silent-at", "silent");
  cases.push_back({"silent in the handshake", {"--handshake-reply", "silent"}, {kW}});
  cases.push_back({"silent inside the system image", {"--stall-after-packets", "40"},
                   {"__XmitData_Read", "XmitData", kW}});
  cases.push_back({"silent inside the modem image", {"--stall-after-packets", "270"},
                   {"__XmitData_Read", kW}});
  RunCases(station, station.station.FlashEverything(), cases);
}

TEST(FaultMatrix, WrongHandshakesAndLyingTableSizes) {
  LitStation station;
  const std::vector<Case> cases = {
      {"lower-case handshake", {"--handshake-reply", "veka"}, {WrongHandshake("veka")}},
      {"three letters of the handshake", {"--handshake-reply", "VEK"},
       {WrongHandshake("VEK\\x00")}},
      {"table size below a header", {"--pit-size", "20"},
       {"Partition table size 20 refused.", kNoPit}},
      {"table size that cannot hold its entries", {"--pit-size", "28"},
       {"Partition table of 28 bytes does not hold its entries.", kNoPit}},
      {"table size of 2 GiB", {"--pit-size", "2147483647"},
       {"Partition table size 2147483647 refused.", kNoPit}},
      {"negative table size", {"--pit-size", "-500"},
       {"Partition table size -500 refused.", kNoPit}},
      {"table size of zero", {"--pit-size", "0"}, {"Partition table size 0 refused.", kNoPit}},
  };
  RunCases(station, station.station.FlashEverything(), cases);
}

TEST(FaultMatrix, DeviceInformationOfAbsurdSizeOrCutShort) {
  LitStation station;
  const std::string kInfo = "FAIL! (DeviceInfo)";
  const std::vector<Case> cases = {
      {"information size not a multiple of 500", {"--info-size", "700"}, {kInfo}},
      {"information size near 2 GiB", {"--info-size", "2147483000"}, {kInfo}},
      {"negative information size", {"--info-size", "-500"}, {kInfo}},
      Reject("105/0", -5, {kRejected, kUndefined, kInfo}),
      Reject("105/2", -4, {kRejected, kUndefined, kW}),
      {"silent at an information block", {"--silent-at", "105/1"}, {kW}},
      {"dropped at an information block", {"--drop-at", "105/1"}, {kW}},
      {"silent at the end of the information", {"--silent-at", "105/2"}, {kReadFail, kW}},
      {"information without its magic", {"--info-magic", "0xDEADBEEF"},
       {"Invalid Data : DEADBEEF"}, true},
      {"information block of 1000 bytes", {"--info-size", "1000"}, {}, true},
  };
  RunCases(station, {"--device-info", "--rtn-for-sprint", "--auto-reboot"}, cases, false, true);
}

TEST(FaultMatrix, SmdRequestsPastTheEndOrNegative) {
  LitStation station;
  const std::vector<Case> cases = {
      {"SMD request past the end", {"--smd-requests", "100K,2M"},
       {"SMD size request 2097152 refused: 197600 bytes of the image are left.", kW}},
      {"SMD stream ended before the end", {"--smd-requests", "100K,-1"},
       {"SMD download failed: the device ended it with 102400 of 300000 bytes sent.", kW}},
      {"SMD request negative", {"--smd-requests", "-5"}, {"SMD size request -5 refused.", kW}},
      {"SMD request of 2 GiB", {"--smd-requests", "-2147483647"},
       {"SMD size request -2147483647 refused.", kW}},
      Reject("102/4", -2, {kRejected, kUndefined, kW}),
      Reject("102/3", -4, {"FAIL! (Write)", kRejected, kUndefined, kW}),
      {"SMD dropped after the first piece",
       {"--smd-requests", "1000,5000", "--drop-after-bytes", "1000"},
       {"Fail... dwRqtSize 0 "}},
  };
  RunCases(station, station.station.FlashSmd(), cases, true);
}

// A single image with an MD5 trailer goes as one container of the image's bytes: a
// phone that asks past the image (for the md5sum line after it) fails, and so does
// one that stops asking before the image's end; honest phones store the image alone.
TEST(FaultMatrix, SingleImageWithMd5TrailerIsBoundedByTheImage) {
  LitStation station;
  const std::vector<Case> cases = {
      {"one byte past the image", {"--smd-requests", "300001"},
       {"SMD size request 300001 refused: 300000 bytes of the image are left.", kW}},
      {"the image, then the trailer", {"--smd-requests", "300000,45"},
       {"SMD size request 45 refused: 0 bytes of the image are left.", kW}},
      {"stops one byte short", {"--smd-requests", "299999,-1"},
       {"SMD download failed: the device ended it with 299999 of 300000 bytes sent.", kW}},
  };
  RunCases(station, station.station.FlashSingleImageWithMd5(), cases, true);
}

// A phone that hangs up while a packet larger than the socket buffers is on its
// way: the station's further writes to that connection used to raise SIGPIPE and
// end the station, and with it the other phones' runs. The phone only checks sizes,
// so it has read everything that arrived when it hangs up.
TEST(FaultMatrix, HangUpInTheMiddleOfALargePacketFailsThatPhoneAlone) {
  FaultStation station;
  const StationRun run = station.Run(station.FlashLargePackets(),
                                     {{"--discard", "--drop-after-bytes", "3000000"}, {}, {}});
  SCOPED_TRACE(run.out + run.err);
  ASSERT_EQ(run.exitCode, 1) << "the station must end by itself";
  EXPECT_NE(run.out.find(Counts(2, 1)), std::string::npos);
  CheckPhone(run, station, 0, {"hung up in a large packet", {}, {kPacketLost, "XmitData", kW}},
             false, true);
  for (int honest : {1, 2}) {
    EXPECT_TRUE(run.Passed(honest));
    EXPECT_TRUE(station.StoredLarge(honest)) << "honest phone " << honest;
  }
  EXPECT_LT(run.elapsedMs, kHangBoundMs);
}

}  // namespace
}  // namespace kivo::test
