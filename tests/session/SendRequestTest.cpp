// Request framing, acknowledgement checks and their reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/Protocol.h"
#include "session/WindowMessages.h"
#include "SessionFixture.h"

namespace kivo::test {
namespace {

using protocol::kFailureValue;

// With no data pointer and a length of 0, all nine data words go out as zero. Nine words fill the
// array exactly, a negative last word included. An accepted answer makes SendRequest return 0 both
// times, and restZero is expected to hold for each request.
TEST(SendRequest, FillsTheDataWordsAndLeavesTheRestZero) {
  SessionFixture f;
  f.Begin();
  ASSERT_TRUE(f.Handshake());
  const std::int32_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, -9};
  EXPECT_EQ(f.session->SendRequest(100, 7, nullptr, 0, true), 0);
  EXPECT_EQ(f.session->SendRequest(102, 3, nine, 9, true), 0);
  auto requests = f.device.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].id, 100);
  EXPECT_EQ(requests[0].sub, 7);
  EXPECT_EQ(requests[0].data, (std::array<std::int32_t, 9>{}));
  EXPECT_TRUE(requests[0].restZero);
  EXPECT_EQ(requests[1].data, (std::array<std::int32_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, -9}));
  EXPECT_TRUE(requests[1].restZero);
}

// One row of the bad-answer table: the request id and sub-id to send, the Ack the device answers
// with, and every window line expected, in order. The name becomes the test's suffix through the
// lambda given to INSTANTIATE_TEST_SUITE_P.
struct AckCase {
  const char* name;
  std::int32_t id, sub;
  Ack answer;
  std::vector<std::string> reports;
};

class BadAck : public ::testing::TestWithParam<AckCase> {};

// The rule is registered before Begin starts the device, so the scripted answer is in place for
// the one request. Whatever the answer, SendRequest returns kFailureValue, and the window must
// hold exactly the row's lines.
TEST_P(BadAck, ReportsAndFails) {
  const AckCase& c = GetParam();
  SessionFixture f;
  f.device.On(c.id, c.sub, {ScriptedDevice::Action::kAnswer, c.answer, {}});
  f.Begin();
  ASSERT_TRUE(f.Handshake());
  const std::int32_t one = 1;
  EXPECT_EQ(f.session->SendRequest(c.id, c.sub, &one, 1, true), kFailureValue);
  EXPECT_EQ(f.window.Lines(), c.reports);
}

// A bad answer is logged; only a device error code in the answer of a sub-id 3
// request is reported as the failure. The step that sent the request reports its
// own failure, so the device still gets one verdict.
const std::string kBadAck = "Rqt ID: 102 Fail. (Res: 0xFFFFFFFF)";
// In "WrongId" the device answers a request of 100 with the id 102, so the log shows the answered
// word in hex: 102 is 0x66. Only sub-id 3 rows decode the error code as a verdict, and that report
// comes before the log lines. In "AuthOnComplete", -5 becomes "FAIL! (Auth)" with -5, -1. In
// "UnknownCode", 12345 gets the bare "FAIL!" with 0, 0. In "FailureValueCode", kFailureValue gets
// the write-failure text with 2, 0. The same -5 on sub-id 0 stays a log line.
INSTANTIATE_TEST_SUITE_P(
    Table, BadAck,
    ::testing::Values(
        AckCase{"WrongId", 100, 0, {102, 0},
                {Line(UM_LOG, "Rqt ID: 100 Fail. (Res: 0x00000066)"),
                 Line(UM_LOG, "RQT undefined Ack")}},
        AckCase{"RejectedNoSub3", 100, 7, {-1, 0},
                {Line(UM_LOG, kBadAck), Line(UM_LOG, "RQT undefined Ack")}},
        AckCase{"AuthOnComplete", 102, 3, {-1, -5},
                {Line(UM_DOWNLOAD_FAIL, "FAIL! (Auth)", -5, -1), Line(UM_LOG, kBadAck),
                 Line(UM_LOG, "RQT undefined Ack")}},
        AckCase{"AuthOnSub0IsNotDecoded", 102, 0, {-1, -5},
                {Line(UM_LOG, kBadAck), Line(UM_LOG, "RQT undefined Ack")}},
        AckCase{"UnknownCode", 100, 3, {-1, 12345},
                {Line(UM_DOWNLOAD_FAIL, "FAIL!", 0, 0), Line(UM_LOG, kBadAck),
                 Line(UM_LOG, "RQT undefined Ack")}},
        AckCase{"FailureValueCode", 101, 3, {-1, kFailureValue},
                {Line(UM_DOWNLOAD_FAIL, "Complete(Write) operation failed.", 2, 0),
                 Line(UM_LOG, kBadAck), Line(UM_LOG, "RQT undefined Ack")}}),
    [](const auto& info) { return std::string(info.param.name); });

// A request whose result the run does not need: its refusal or a broken exchange
// is a log line naming what the device did not take, never a failure report.
TEST(SendOptionalRequest, ARefusalIsALogLineThatNamesWhatWasRefused) {
  SessionFixture f;
  // The packet size request 100/5 is refused with code -4, and the reboot request 103/1 gets a
  // hang-up instead of an answer. 100/2 has no rule, so it is answered normally.
  f.device.On(100, 5, {ScriptedDevice::Action::kAnswer, Ack{-1, -4}, {}});
  f.device.On(103, 1, {ScriptedDevice::Action::kHangUp, {}, {}});
  f.Begin();
  ASSERT_TRUE(f.Handshake());
  const std::int32_t size = 4096;
  EXPECT_TRUE(f.session->SendOptionalRequest(100, 2, &size, 1, "the total size"));
  // A refusal returns false and logs one line with the description, the id/sub pair and both
  // answer words, here -1 and -4.
  EXPECT_FALSE(f.session->SendOptionalRequest(100, 5, &size, 1, "the packet size"));
  EXPECT_FALSE(f.session->SendOptionalRequest(103, 1, nullptr, 0, "the reboot"));
  // The hang-up first logs the transport's "RQT Read Fail", and only then the line that names the
  // reboot.
  EXPECT_EQ(f.window.Lines(),
            (std::vector<std::string>{
                Line(UM_LOG,
                     "The device refused the packet size (request 100/5, answer -1, -4); the run "
                     "goes on."),
                Line(UM_LOG, "RQT Read Fail"),
                Line(UM_LOG, "No answer to the reboot (request 103/1); the run goes on.")}));
  EXPECT_FALSE(f.session->HasVerdict());
}

// The first PASS or FAIL of a run is the device's verdict; every later one is a log
// line with the same text.
TEST(ReportStatus, OnlyTheFirstVerdictOfARunIsReportedAsOne) {
  // The first FAIL keeps its message type and its numbers 8, 0. The second FAIL and the later PASS
  // come out as UM_LOG lines with the same text and no numbers. Passed stays false, because the
  // first verdict was a failure.
  SessionFixture f;
  f.Begin();
  EXPECT_FALSE(f.session->HasVerdict());
  f.session->ReportStatus(UM_DOWNLOAD_FAIL, "%s", 8, 0, "Lock operation failed.");
  f.session->ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, "Complete(Write) operation failed.");
  f.session->ReportStatus(UM_DOWNLOAD_PASS, "Completed..", 0, 0);
  EXPECT_TRUE(f.session->HasVerdict());
  EXPECT_FALSE(f.session->Passed());
  EXPECT_EQ(f.window.Lines(),
            (std::vector<std::string>{Line(UM_DOWNLOAD_FAIL, "Lock operation failed.", 8, 0),
                                      Line(UM_LOG, "Complete(Write) operation failed."),
                                      Line(UM_LOG, "Completed..")}));
}

// Codes -2 to -7 each name a cause and carry the code with -1. kFailureValue gets the
// write-failure text with 2, 0. -1, 0 and -8, which fall outside the named causes, get the bare
// "FAIL!" with 0, 0. ReportDeviceError returns false for every code.
TEST(ReportDeviceError, EveryCodeOfTheTable) {
  const std::vector<std::pair<int, std::string>> table = {
      {-2, Line(UM_DOWNLOAD_FAIL, "FAIL! (WP)", -2, -1)},
      {-3, Line(UM_DOWNLOAD_FAIL, "FAIL! (Erase)", -3, -1)},
      {-4, Line(UM_DOWNLOAD_FAIL, "FAIL! (Write)", -4, -1)},
      {-5, Line(UM_DOWNLOAD_FAIL, "FAIL! (Auth)", -5, -1)},
      {-6, Line(UM_DOWNLOAD_FAIL, "FAIL! (Size)", -6, -1)},
      {-7, Line(UM_DOWNLOAD_FAIL, "FAIL! (Ext4)", -7, -1)},
      {kFailureValue, Line(UM_DOWNLOAD_FAIL, "Complete(Write) operation failed.", 2, 0)},
      {-1, Line(UM_DOWNLOAD_FAIL, "FAIL!", 0, 0)},
      {0, Line(UM_DOWNLOAD_FAIL, "FAIL!", 0, 0)},
      {-8, Line(UM_DOWNLOAD_FAIL, "FAIL!", 0, 0)},
  };
  // The code is streamed into the failure message, so a mismatch names its row. Each row must
  // leave exactly one line in the window.
  for (const auto& [code, line] : table) {
    SessionFixture f;  // a fresh session each: only the first verdict of a run counts
    f.Begin();
    EXPECT_FALSE(f.session->ReportDeviceError(code));
    EXPECT_EQ(f.window.Lines(), std::vector<std::string>{line}) << code;
  }
}

// A hang-up on the reply logs "RQT Read Fail". Once the transport is closed, the next request
// cannot even be written and logs "RQT Write Fail". Both calls return kFailureValue, and nothing
// else is reported.
TEST(SendRequest, BrokenConnectionReportsReadOrWriteFailure) {
  SessionFixture f;
  f.device.On(100, 7, {ScriptedDevice::Action::kHangUp, {}, {}});
  f.Begin();
  ASSERT_TRUE(f.Handshake());
  EXPECT_EQ(f.session->SendRequest(100, 7, nullptr, 0, true), kFailureValue);
  f.transport.Close();
  EXPECT_EQ(f.session->SendRequest(100, 8, nullptr, 0, true), kFailureValue);
  EXPECT_EQ(f.window.Lines(), (std::vector<std::string>{Line(UM_LOG, "RQT Read Fail"),
                                                        Line(UM_LOG, "RQT Write Fail")}));
}

// With the ack flag false, SendRequest returns 0 without reading any answer. What the device sends
// back for 105/1 is therefore still waiting on the transport, so the direct receive that follows
// succeeds.
TEST(SendRequest, WithoutAckReturnsZero) {
  SessionFixture f;
  f.device.SetInfoBlock(MakeInfoBlock({{0, "M"}}));
  f.Begin();
  ASSERT_TRUE(f.Handshake());
  const std::int32_t index = 0;
  EXPECT_EQ(f.session->SendRequest(105, 1, &index, 1, false), 0);
  unsigned char piece[500];
  EXPECT_TRUE(f.transport.TimedReceive(piece, sizeof piece, nullptr));
}

// Reports are cut at 127 characters, and a three-byte syllable counts as one character. The 300
// ASCII letters become 127 bytes. The prefix "x" plus 126 syllables is 127 characters, which is 1
// + 378 = 379 bytes, so no syllable is split.
TEST(ReportStatus, CutsLongTextsAtCharacterBoundaries) {
  SessionFixture f;
  f.Begin();
  const std::string ascii(300, 'a');
  std::string korean;
  for (int i = 0; i < 200; ++i) korean += "\xEB\x8B\xA4";  // one Hangul syllable
  f.session->ReportStatus(UM_LOG, "%s", 0, 0, ascii.c_str());
  f.session->ReportStatus(UM_LOG, "x%s", 0, 0, korean.c_str());
  auto reports = f.window.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].text, std::string(127, 'a'));
  EXPECT_EQ(reports[1].text, "x" + korean.substr(0, 126 * 3));
  // Every report also carries the session's socket and the device id 23, which is the last number
  // of the fixture's default address 127.0.0.23.
  EXPECT_EQ(reports[0].socket, f.session->Socket());
  EXPECT_EQ(reports[0].deviceId, 23);
}

}  // namespace
}  // namespace kivo::test
