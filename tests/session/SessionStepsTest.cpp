// The session's steps and its runner against a scripted boot loader.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/SelfPath.h"
#include "session/Protocol.h"
#include "session/SocketThread.h"
#include "session/WindowMessages.h"
#include "SessionFixture.h"

namespace kivo::test {
namespace {

using Lines = std::vector<std::string>;
using Reqs = std::vector<std::pair<int, int>>;
using Action = ScriptedDevice::Action;

// Reduces the recorded requests to (id, sub) pairs in the order the device got them, so request
// sequences can be compared without their data words.
Reqs IdsOf(const std::vector<Request>& requests) {
  Reqs ids;
  for (const Request& r : requests) ids.emplace_back(r.id, r.sub);
  return ids;
}

// The refusal shape used throughout the tables: the first answer word is -1 and the second is the
// given code, -1 unless a code is passed.
ScriptedDevice::Rule Reject(std::int32_t code = -1) {
  return {Action::kAnswer, Ack{-1, code}, {}};
}

// A whole device-information run on a real worker thread.
struct WorkerRun {
  // The members are declared in the order window, pair, device, thread, so the pair exists before
  // the device takes its end. The session takes the host end of the pair and gets its settings
  // before the thread takes ownership. The time-out is set on the thread's own transport.
  explicit WorkerRun(DownloadSettings settings, unsigned timeoutMs = 300000)
      : pair("127.0.0.23"), device(pair.Device()) {
    auto session = std::make_unique<DownloadSession>(window.Window(), pair.ReleaseHost(), 16384, 2);
    session->ApplySettings(settings);
    thread.SetSession(std::move(session));
    thread.Device().SetTimeoutMs(timeoutMs);
  }
  // The scripted device starts before the worker is resumed, so it is listening for the handshake.
  // The exit code is read only after both threads have ended: 0 for a passed run and 1 for a
  // failed one.
  int Run() {
    device.Start();
    thread.Resume();
    thread.Wait();
    device.Join();
    return thread.ExitCode();
  }
  RecordingWindow window;
  LoopbackPair pair;
  ScriptedDevice device;
  SocketThread thread;
};

DownloadSettings QuickDeviceInfo() {
  DownloadSettings s = DeviceInfoSettings();
  s.FResetTime = 1;  // a reset wait of 0 s keeps the tests quick
  return s;
}

// A device-information run sends no total size request 100/2. The first word of the opening
// request is 3 and its third word is the slot 2 given to WorkerRun. The packet size request
// carries 16384.
TEST(DeviceInfoRun, ReportsModelAndSerialThenPasses) {
  WorkerRun run(DeviceInfoSettings());
  run.device.SetInfoBlock(MakeInfoBlock({{0, "SM-TEST"}, {1, "R58N123"}}));
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.window.Lines(),
            (Lines{Line(UM_LOG, "Kivo engine v(ID:1.0000).."), Line(UM_LOG, "SetupConnection.."),
                   Line(UM_LOG, "Initialzation.."), Line(UM_LOG, "Get Device Info."),
                   Line(UM_LOG, "MODEL NAME : SM-TEST"), Line(UM_LOG, "SERIAL : R58N123"),
                   Line(UM_LOG, "RQT_CLOSE !!"), Line(UM_LOG, "RES OK !!"),
                   Line(UM_SLOT_STATE, "", 102, 0), Line(UM_DOWNLOAD_PASS, "Completed..")}));
  EXPECT_EQ(IdsOf(run.device.Requests()),
            (Reqs{{100, 0}, {100, 5}, {105, 0}, {105, 1}, {105, 2}, {103, 0}}));
  auto requests = run.device.Requests();
  EXPECT_EQ(requests[0].data[0], 3);
  EXPECT_EQ(requests[0].data[2], 2);  // the slot
  EXPECT_EQ(requests[1].data[0], 16384);
  for (const Report& r : run.window.Reports()) EXPECT_EQ(r.deviceId, 23);
}

TEST(DeviceInfoRun, FailingStepEndsTheRunWithTheSocketClosed) {
  WorkerRun run(QuickDeviceInfo());
  // Answering 105/0 with a size of 700, which is not a multiple of 500, fails the information step
  // with 12, 0 and ends the run with exit code 1.
  run.device.On(105, 0, {Action::kAnswer, Ack{105, 700}, {}});
  EXPECT_EQ(run.Run(), 1);
  auto lines = run.window.Lines();
  EXPECT_EQ(lines.back(), Line(UM_DOWNLOAD_FAIL, "FAIL! (DeviceInfo)", 12, 0));
  // No close request: EndConnection never ran; the device saw the end of the stream.
  EXPECT_EQ(IdsOf(run.device.Requests()), (Reqs{{100, 0}, {100, 5}, {105, 0}}));
}

// A step that ends the run without a report of its own still leaves the device
// with one failure verdict, and no request reaches it.
TEST(DownloadRun, AStepThatFailsWithoutAReportStillEndsInOneFailure) {
  // The AP role is selected with a firmware path. The run must end with exit code 1, exactly one
  // PASS or FAIL report counted over all reports, that report last and a failure, and no request
  // at the device.
  DownloadSettings s;
  s.RoleSelected[ROLE_AP] = 1;
  s.RolePath[ROLE_AP] = "firmware.zip";
  WorkerRun run(s);
  EXPECT_EQ(run.Run(), 1);
  int verdicts = 0;
  for (const Report& r : run.window.Reports()) {
    verdicts += r.msg == UM_DOWNLOAD_FAIL || r.msg == UM_DOWNLOAD_PASS ? 1 : 0;
  }
  EXPECT_EQ(verdicts, 1) << ::testing::PrintToString(run.window.Lines());
  EXPECT_EQ(run.window.Reports().back().msg, UM_DOWNLOAD_FAIL);
  EXPECT_TRUE(run.device.Requests().empty());
}

// One handshake answer, whether the run must pass with it, and its escaped form as the failure
// report shows it.
struct HandshakeCase {
  const char* name;
  std::string answer;
  bool passes;
  std::string shown;  // the answer as the failure report shows it
};

class Handshake : public ::testing::TestWithParam<HandshakeCase> {};

// Whatever the answer, the session sends "KIVO". A failing answer leaves exactly the two opening
// lines and one failure report with 2, 0.
TEST_P(Handshake, OnlyTheBootLoaderAnswerPasses) {
  WorkerRun run(QuickDeviceInfo());
  run.device.SetHandshakeAnswer(GetParam().answer);
  run.device.SetInfoBlock(MakeInfoBlock({{0, "M"}}));
  EXPECT_EQ(run.Run(), GetParam().passes ? 0 : 1);
  EXPECT_EQ(run.device.HandshakeSeen(), "KIVO");
  if (!GetParam().passes) {
    // One failure report that shows the answer; no request reaches the device.
    EXPECT_EQ(run.window.Lines(),
              (Lines{Line(UM_LOG, "Kivo engine v(ID:1.0000).."), Line(UM_LOG, "SetupConnection.."),
                     Line(UM_DOWNLOAD_FAIL,
                          "Wrong handshake: the device answered \"" + GetParam().shown +
                              "\", not \"VEKA\".",
                          2, 0)}));
    EXPECT_TRUE(run.device.Requests().empty());
  }
}

// Only the exact "VEKA" passes, so "veka" fails. In the report, the NUL, the quote, byte 0xFF and
// the backslash show as upper-case \xHH escapes, and ordinary letters show unchanged.
INSTANTIATE_TEST_SUITE_P(Table, Handshake,
                         ::testing::Values(HandshakeCase{"Upper", "VEKA", true, ""},
                                           HandshakeCase{"Lower", "veka", false, "veka"},
                                           HandshakeCase{"Short", std::string("VEK\0", 4), false,
                                                         "VEK\\x00"},
                                           HandshakeCase{"Other", "A\"\xFF\\", false,
                                                         "A\\x22\\xFF\\x5C"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 200 ms time-out with a silent device ends in the write-failure verdict with 2, 0. The two
// beeps are the time-out and then the failed call, as the transport's own tests count them.
TEST(Handshake, SilentDeviceTimesOut) {
  WorkerRun run(QuickDeviceInfo(), 200);
  run.device.SetHandshakeAnswer("");
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(run.window.Lines().back(),
            Line(UM_DOWNLOAD_FAIL, "Complete(Write) operation failed.", 2, 0));
  EXPECT_EQ(run.window.Beeps(), 2);
}

// One row: the version word the device reports, the settings and total size, scripted rules by
// (id, sub), the step's result, the request sequence, the two total words and the lines after the
// step's first one.
struct InitCase {
  const char* name;
  std::int32_t versionWord;
  DownloadSettings settings;
  std::uint64_t total;
  std::vector<std::pair<std::pair<int, int>, ScriptedDevice::Rule>> rules;
  bool result;
  Reqs requests;
  std::vector<std::int32_t> totalWords;  // data of 100/2 when sent
  Lines reportsAfterStart;               // after "Initialzation.."
};

// Starts from default settings and applies one change, so a row can set its options inline.
DownloadSettings With(std::function<void(DownloadSettings&)> change) {
  DownloadSettings s;
  change(s);
  return s;
}

class Initialization : public ::testing::TestWithParam<InitCase> {};

// Rules, the version word and the total size are all set before Begin. The transport is closed and
// the device joined before its record is read, so every request is in it. Only the 100/2 request's
// first two words are checked.
TEST_P(Initialization, SendsTheRightRequests) {
  const InitCase& c = GetParam();
  SessionFixture f;
  f.device.SetVersionWord(c.versionWord);
  for (const auto& [key, rule] : c.rules) f.device.On(key.first, key.second, rule);
  f.session->SetTotalBytes(c.total);
  f.Begin(c.settings);
  ASSERT_TRUE(f.Handshake());
  EXPECT_EQ(f.session->Initialzation(), c.result);
  f.transport.Close();
  f.device.Join();
  EXPECT_EQ(IdsOf(f.device.Requests()), c.requests);
  for (const Request& r : f.device.Requests()) {
    if (r.id == 100 && r.sub == 2) {
      EXPECT_EQ(std::vector<std::int32_t>(r.data.begin(), r.data.begin() + 2), c.totalWords);
    }
  }
  Lines lines = f.window.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), Line(UM_LOG, "Initialzation.."));
  EXPECT_EQ(Lines(lines.begin() + 1, lines.end()), c.reportsAfterStart);
}

const std::string kWrite = "Complete(Write) operation failed.";
const std::string kBadAck = "Rqt ID: 102 Fail. (Res: 0xFFFFFFFF)";

// Version 3 sends the packet size request 100/5, and version 1 does not. The total is split into
// the remainder and the quotient of a division by 4294967295, not by 2^32. So 4294967295 becomes
// {0, 1} and 2 * 4294967295 + 5 becomes {5, 2}. The options go lock 100/3, erase 100/7, then T
// Flash 100/8. A refused lock decodes -2 as the verdict, so the later "Lock operation failed." is
// only a log line. A refused erase gives 9, T Flash 10 and the opening 2.
INSTANTIATE_TEST_SUITE_P(
    Table, Initialization,
    ::testing::Values(
        InitCase{"Version3", 0x00030000, {}, 1000, {}, true, {{100, 0}, {100, 5}, {100, 2}},
                 {1000, 0}, {}},
        InitCase{"Version1NoPacketSize", 0x00010000, {}, 4294967295u, {}, true,
                 {{100, 0}, {100, 2}}, {0, 1}, {}},
        InitCase{"TotalSplitByAllOnes", 0x00030000, {}, 2 * 4294967295ull + 5, {}, true,
                 {{100, 0}, {100, 5}, {100, 2}}, {5, 2}, {}},
        InitCase{"DeviceInfoHasNoTotal", 0x00030000, DeviceInfoSettings(), 1000, {}, true,
                 {{100, 0}, {100, 5}}, {}, {}},
        InitCase{"AllOptionsInOrder", 0x00030000,
                 With([](DownloadSettings& s) { s.FlashLock = s.NandErase = s.TFlash = 1; }), 0,
                 {}, true, {{100, 0}, {100, 5}, {100, 2}, {100, 3}, {100, 7}, {100, 8}}, {0, 0},
                 {Line(UM_LOG, "Send lock information.."), Line(UM_LOG, "Erase..."),
                  Line(UM_LOG, "T Flash...")}},
        InitCase{"LockRejectedStopsBeforeErase", 0x00030000,
                 With([](DownloadSettings& s) { s.FlashLock = s.NandErase = 1; }), 0,
                 {{{100, 3}, Reject(-2)}}, false, {{100, 0}, {100, 5}, {100, 2}, {100, 3}}, {0, 0},
                 {Line(UM_LOG, "Send lock information.."),
                  Line(UM_DOWNLOAD_FAIL, "FAIL! (WP)", -2, -1), Line(UM_LOG, kBadAck),
                  Line(UM_LOG, "RQT undefined Ack"), Line(UM_LOG, "Lock operation failed.")}},
        InitCase{"EraseRejected", 0x00030000, With([](DownloadSettings& s) { s.NandErase = 1; }),
                 0, {{{100, 7}, Reject()}}, false, {{100, 0}, {100, 5}, {100, 2}, {100, 7}}, {0, 0},
                 {Line(UM_LOG, "Erase..."), Line(UM_LOG, kBadAck),
                  Line(UM_LOG, "RQT undefined Ack"), Line(UM_DOWNLOAD_FAIL, kWrite, 9, 0)}},
        InitCase{"TFlashRejected", 0x00030000, With([](DownloadSettings& s) { s.TFlash = 1; }), 0,
                 {{{100, 8}, Reject()}}, false, {{100, 0}, {100, 5}, {100, 2}, {100, 8}}, {0, 0},
                 {Line(UM_LOG, "T Flash..."), Line(UM_LOG, kBadAck),
                  Line(UM_LOG, "RQT undefined Ack"), Line(UM_DOWNLOAD_FAIL, kWrite, 10, 0)}},
        InitCase{"PacketSizeAndTotalRejectionsAreIgnored", 0x00030000, {}, 7,
                 {{{100, 5}, Reject()}, {{100, 2}, Reject()}}, true, {{100, 0}, {100, 5}, {100, 2}},
                 {7, 0},
                 {Line(UM_LOG, "The device refused the packet size (request 100/5, answer -1, "
                       "-1); the run goes on."),
                  Line(UM_LOG, "The device refused the total size (request 100/2, answer -1, "
                       "-1); the run goes on.")}},
        InitCase{"OpeningRejectedEndsTheStep", 0x00030000, {}, 0, {{{100, 0}, Reject()}}, false,
                 {{100, 0}}, {},
                 {Line(UM_LOG, kBadAck), Line(UM_LOG, "RQT undefined Ack"),
                  Line(UM_DOWNLOAD_FAIL, kWrite, 2, 0)}}),
    [](const auto& info) { return std::string(info.param.name); });

// With FResetTime 0 the wait is 1 s whatever FactoryResetTime holds. With FResetTime 1 it is
// FactoryResetTime, and a negative or zero value gives 0.
TEST(Initialization, ResetWait) {
  struct Case {
    int fresetTime;
    int factoryResetTime;
    int expected;
  } cases[] = {{0, 20, 1}, {1, 20, 20}, {1, -5, 0}, {1, 0, 0}};
  for (const Case& c : cases) {
    SessionFixture f;
    DownloadSettings s = DeviceInfoSettings();
    s.FResetTime = c.fresetTime;
    s.FactoryResetTime = c.factoryResetTime;
    f.Begin(s);
    ASSERT_TRUE(f.Handshake());
    EXPECT_TRUE(f.session->Initialzation());
    EXPECT_EQ(f.session->ResetWaitSec(), c.expected) << c.fresetTime << " " << c.factoryResetTime;
  }
}

// announcedSize replaces the size word in the 105/0 answer, so sizes can be tested that no real
// block has.
struct InfoCase {
  const char* name;
  std::int32_t versionWord;
  std::optional<std::int32_t> announcedSize;  // overrides the block's size
  std::vector<unsigned char> block;
  bool result;
  Reqs requests;
  Lines lines;  // after the step's first line
};

class DeviceInfo : public ::testing::TestWithParam<InfoCase> {};

// The initialization requests are skipped: two (100/0 and 100/5) from version 0x20000 on,
// otherwise one. Below version 0x30000 the step writes no line at all.
TEST_P(DeviceInfo, FetchesAndParses) {
  const InfoCase& c = GetParam();
  SessionFixture f;
  f.device.SetVersionWord(c.versionWord);
  f.device.SetInfoBlock(c.block);
  if (c.announcedSize) f.device.On(105, 0, {Action::kAnswer, Ack{105, *c.announcedSize}, {}});
  f.Begin(DeviceInfoSettings());
  ASSERT_TRUE(f.Handshake());
  ASSERT_TRUE(f.session->Initialzation());
  f.window.Clear();
  EXPECT_EQ(f.session->GetDeviceInfo(), c.result);
  f.transport.Close();
  f.device.Join();
  auto ids = IdsOf(f.device.Requests());
  EXPECT_EQ(Reqs(ids.begin() + (c.versionWord >= 0x20000 ? 2 : 1), ids.end()), c.requests);
  Lines lines = f.window.Lines();
  if (c.versionWord < 0x30000) {
    EXPECT_TRUE(lines.empty());
  } else {
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), Line(UM_LOG, "Get Device Info."));
    EXPECT_EQ(Lines(lines.begin() + 1, lines.end()), c.lines);
  }
}

// Overwrites the block's first byte, so the step logs the word it read as invalid yet still
// returns true.
std::vector<unsigned char> BadMagic() {
  auto block = MakeInfoBlock({{0, "X"}});
  block[0] = 0xEF;
  return block;
}

const std::string kInfoFail = "FAIL! (DeviceInfo)";

// A 1000-byte block is fetched as two 105/1 pieces, and an empty one needs no 105/1 at all. Sizes
// of 700, -500 or 2000000000 fail right after 105/0 with 12, 0. An unknown type is logged and
// skipped, and a duplicate type is reported each time.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceInfo,
    ::testing::Values(
        InfoCase{"Version2Skips", 0x00020000, {}, {}, true, {}, {}},
        InfoCase{"TwoPieces", 0x00030000, {}, MakeInfoBlock({{0, "SM-X"}, {1, "SER1"}}, 1000),
                 true, {{105, 0}, {105, 1}, {105, 1}, {105, 2}},
                 {Line(UM_LOG, "MODEL NAME : SM-X"), Line(UM_LOG, "SERIAL : SER1")}},
        InfoCase{"EmptyBlock", 0x00030000, {}, {}, true, {{105, 0}, {105, 2}}, {}},
        InfoCase{"NotAMultipleOf500", 0x00030000, 700, {}, false, {{105, 0}},
                 {Line(UM_DOWNLOAD_FAIL, kInfoFail, 12, 0)}},
        InfoCase{"Negative", 0x00030000, -500, {}, false, {{105, 0}},
                 {Line(UM_DOWNLOAD_FAIL, kInfoFail, 12, 0)}},
        InfoCase{"AbsurdlyLarge", 0x00030000, 2000000000, {}, false, {{105, 0}},
                 {Line(UM_DOWNLOAD_FAIL, kInfoFail, 12, 0)}},
        InfoCase{"BadMagic", 0x00030000, {}, BadMagic(), true, {{105, 0}, {105, 1}, {105, 2}},
                 {Line(UM_LOG, "Invalid Data : 123456EF")}},
        InfoCase{"UnknownTypeAndDuplicates", 0x00030000, {},
                 MakeInfoBlock({{7, "?"}, {0, "A"}, {0, "B"}}), true,
                 {{105, 0}, {105, 1}, {105, 2}},
                 {Line(UM_LOG, "NOT SUPPORT DATA type : 7"), Line(UM_LOG, "MODEL NAME : A"),
                  Line(UM_LOG, "MODEL NAME : B")}}),
    [](const auto& info) { return std::string(info.param.name); });

// A hang-up while a block piece is fetched ends the step with the write-failure verdict 2, 0.
TEST(DeviceInfo, BlockPieceLostEndsTheStep) {
  SessionFixture f;
  f.device.SetInfoBlock(MakeInfoBlock({{0, "M"}}, 1000));
  f.device.On(105, 1, {Action::kHangUp, {}, {}});
  f.Begin(DeviceInfoSettings());
  ASSERT_TRUE(f.Handshake());
  ASSERT_TRUE(f.session->Initialzation());
  f.window.Clear();
  EXPECT_FALSE(f.session->GetDeviceInfo());
  EXPECT_EQ(f.window.Lines().back(), Line(UM_DOWNLOAD_FAIL, kWrite, 2, 0));
}

struct EndCase {
  const char* name;
  DownloadSettings settings;
  std::vector<std::pair<std::pair<int, int>, ScriptedDevice::Rule>> rules;
  bool result;
  Reqs requests;
  Lines lines;
};

class EndConnection : public ::testing::TestWithParam<EndCase> {};

// FResetTime 1 keeps the reset wait out of the test. Only the requests after the three
// initialization ones are compared.
TEST_P(EndConnection, ClosesThenPasses) {
  const EndCase& c = GetParam();
  SessionFixture f;
  for (const auto& [key, rule] : c.rules) f.device.On(key.first, key.second, rule);
  DownloadSettings s = c.settings;
  s.FResetTime = 1;  // no reset wait
  f.Begin(s);
  ASSERT_TRUE(f.Handshake());
  ASSERT_TRUE(f.session->Initialzation());
  f.window.Clear();
  EXPECT_EQ(f.session->EndConnection(), c.result);
  f.transport.Close();
  f.device.Join();
  auto ids = IdsOf(f.device.Requests());
  EXPECT_EQ(Reqs(ids.begin() + 3, ids.end()), c.requests);  // after 100/0, 100/5, 100/2
  EXPECT_EQ(f.window.Lines(), c.lines);
}

// A plain close sends 103/0, then reports slot state 102 and the pass. AutoReboot adds 103/1 after
// the slot state, and its refusal is only a log line. RtnForSprint sends 100/10 before the close,
// and its refusal fails with 13. A refused close fails with 2 and reports no slot state.
INSTANTIATE_TEST_SUITE_P(
    Table, EndConnection,
    ::testing::Values(
        EndCase{"Plain", {}, {}, true, {{103, 0}},
                {Line(UM_LOG, "RQT_CLOSE !!"), Line(UM_LOG, "RES OK !!"),
                 Line(UM_SLOT_STATE, "", 102, 0), Line(UM_DOWNLOAD_PASS, "Completed..")}},
        EndCase{"RebootRefusedStillPasses", With([](DownloadSettings& s) { s.AutoReboot = 1; }),
                {{{103, 1}, Reject()}}, true, {{103, 0}, {103, 1}},
                {Line(UM_LOG, "RQT_CLOSE !!"), Line(UM_LOG, "RES OK !!"),
                 Line(UM_SLOT_STATE, "", 102, 0),
                 Line(UM_LOG, "The device refused the reboot (request 103/1, answer -1, -1); the "
                      "run goes on."),
                 Line(UM_DOWNLOAD_PASS, "Completed..")}},
        EndCase{"CarrierReturnRefused", With([](DownloadSettings& s) { s.RtnForSprint = 1; }),
                {{{100, 10}, Reject()}}, false, {{100, 10}},
                {Line(UM_LOG, "RTN for Sprint"), Line(UM_LOG, kBadAck),
                 Line(UM_LOG, "RQT undefined Ack"), Line(UM_DOWNLOAD_FAIL, kWrite, 13, 0)}},
        EndCase{"CloseRefused", {}, {{{103, 0}, Reject()}}, false, {{103, 0}},
                {Line(UM_LOG, "RQT_CLOSE !!"), Line(UM_LOG, kBadAck),
                 Line(UM_LOG, "RQT undefined Ack"), Line(UM_DOWNLOAD_FAIL, kWrite, 2, 0)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Addresses with fewer than four dotted parts, the empty one included, give 0.
TEST(DeviceId, IsTheLastNumberOfTheAddress) {
  EXPECT_EQ(DeviceIdFromAddress("192.168.0.23"), 23);
  EXPECT_EQ(DeviceIdFromAddress("10.0.0.7"), 7);
  EXPECT_EQ(DeviceIdFromAddress("10.0.1.7"), 7);
  EXPECT_EQ(DeviceIdFromAddress(""), 0);
  EXPECT_EQ(DeviceIdFromAddress("1.2.3"), 0);
}

class OneClickDetection : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::OverrideExecutablePath("");
    std::remove(path.c_str());
  }
  // Writes prefix bytes of 'E'. Only prefixes of at least 1468 bytes get a trailer, with its
  // signature optional and four option words set. The executable path is then pointed at the file.
  void WriteExecutable(std::size_t prefix, bool signature, std::int32_t rePartition = 1) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(prefix, 'E');
    if (prefix >= 1468) {
      OneClickTrailer t;
      if (signature) t.SetSignature();
      protocol::PutLe32(t.bytes.data() + OneClickTrailer::kRePartitionOffset, rePartition);
      protocol::PutLe32(t.bytes.data() + OneClickTrailer::kAutoRebootOffset, 1);
      protocol::PutLe32(t.bytes.data() + OneClickTrailer::kEfsClearOffset, 1);
      protocol::PutLe32(t.bytes.data() + OneClickTrailer::kBootUpdateOffset, 0);
      out.write(reinterpret_cast<const char*>(t.bytes.data()), t.bytes.size());
    }
    platform::OverrideExecutablePath(path);
  }
  std::string path = ::testing::TempDir() + "kivo_oneclick_exe";
};

// A signed trailer makes the session one-click as it is constructed. ApplySettings then zeroes the
// window's return, reset wait, erase and T Flash options and takes the other four options from the
// trailer. The second report announces the mode.
TEST_F(OneClickDetection, TrailerSwitchesOptionsToItsOwn) {
  WriteExecutable(4096, true);
  SessionFixture f;
  EXPECT_TRUE(f.session->IsOneClick());
  DownloadSettings window;
  window.RtnForSprint = window.FResetTime = window.NandErase = window.TFlash = 1;
  window.PhoneBootUpdate = 1;
  f.session->ApplySettings(window);
  const DownloadSettings& s = f.session->Settings();
  EXPECT_EQ(s.RtnForSprint + s.FResetTime + s.NandErase + s.TFlash, 0);
  EXPECT_EQ(s.RePartition, 1);
  EXPECT_EQ(s.AutoReboot, 1);
  EXPECT_EQ(s.PhoneEFSClear, 1);
  EXPECT_EQ(s.PhoneBootUpdate, 0);
  EXPECT_TRUE(f.window.WaitFor(
      [](const std::vector<Report>& r) {
        return r.size() >= 2 && r[1].text == "One Click Downloader Mode\n";
      },
      5000));
}

// An unsigned 4096-byte file and a signed 100-byte one, too short for a trailer, both leave the
// session normal, and the window's erase option is kept.
TEST_F(OneClickDetection, ShortOrUnsignedExecutableIsNormal) {
  for (bool signature : {false, true}) {
    WriteExecutable(signature ? 100 : 4096, signature);
    SessionFixture f;
    EXPECT_FALSE(f.session->IsOneClick());
    DownloadSettings window;
    window.NandErase = 1;
    f.session->ApplySettings(window);
    EXPECT_EQ(f.session->Settings().NandErase, 1);
  }
}

// An executable that cannot be read leaves the session normal and shows its path in a message box.
TEST_F(OneClickDetection, UnreadableExecutableShowsItsPath) {
  platform::OverrideExecutablePath(::testing::TempDir() + "no/such/exe");
  SessionFixture f;
  EXPECT_FALSE(f.session->IsOneClick());
  EXPECT_EQ(f.window.MessageBoxes(), Lines{::testing::TempDir() + "no/such/exe"});
}

// Socket -1 cannot be attached. The worker exits with 1, shows one message box, and still reports
// a failure verdict with 2, 0 as the last line.
TEST(SocketThread, UnattachableSocketEndsWithExitCodeOne) {
  RecordingWindow window;
  SocketThread thread;
  thread.SetSession(std::make_unique<DownloadSession>(window.Window(), -1, 16384, 0));
  thread.Resume();
  thread.Wait();
  EXPECT_EQ(thread.ExitCode(), 1);
  EXPECT_EQ(window.MessageBoxes(), Lines{"Windows 소켓 연결을 실패하였습니다."});
  // The device's one verdict says why.
  const Lines lines = window.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            Line(UM_DOWNLOAD_FAIL, "FAIL! (the connection could not be used)", 2, 0));
}

// Destroying a thread that was never resumed closes the host socket without sending anything, so
// the device end reads the end of the stream.
TEST(SocketThread, NeverResumedWorkerEndsWithoutRunning) {
  RecordingWindow window;
  LoopbackPair pair;
  {
    SocketThread thread;
    thread.SetSession(std::make_unique<DownloadSession>(window.Window(), pair.ReleaseHost(), 16384, 0));
  }
  char b;
  EXPECT_FALSE(ReadExact(pair.Device(), &b, 1));  // the socket was closed, nothing sent
}

}  // namespace
}  // namespace kivo::test
