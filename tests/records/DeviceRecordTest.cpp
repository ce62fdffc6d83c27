// Times as the records write and read them, and the record's JSON.
#include <gtest/gtest.h>

#include "records/RecordJson.h"
#include "records/RecordsTestSupport.h"

namespace kivo::test {
namespace {

using records::FormatUtcMs;
using records::ParseUtcMs;

// FormatUtcMs writes milliseconds as UTC with a three-digit fraction, and 0 stands for no time, so
// it formats as an empty string.
TEST(RecordTime, FormatsAndParsesUtcWithMilliseconds) {
  EXPECT_EQ(FormatUtcMs(1765600000123), "2025-12-13T04:26:40.123Z");
  EXPECT_EQ(FormatUtcMs(0), "");
  struct Case {
    const char* text;
    bool ok;
    std::int64_t ms;
  };
  // A T or a space may separate date and time, the Z may be left out, and a bare date reads as
  // midnight: 04:26:40 is 16000 s into the day, so 1765600000000 - 16000000 = 1765584000000.
  // Minutes without seconds, a one-digit fraction, text after the Z, a sign and a month of 13 are
  // refused.
  const Case cases[] = {
      {"2025-12-13T04:26:40.123Z", true, 1765600000123},
      {"2025-12-13T04:26:40Z", true, 1765600000000},
      {"2025-12-13 04:26:40", true, 1765600000000},
      {"2025-12-13", true, 1765584000000},
      {"2025-13-01", false, 0},
      {"2025-12-13T04:26", false, 0},
      {"2025-12-13T04:26:40.1Z", false, 0},
      {"2025-12-13T04:26:40Zjunk", false, 0},
      {"yesterday", false, 0},
      {"2025-12-13T04:26:40.-12Z", false, 0},
      {"2025-12-13T04:26: 4", false, 0},
      {"+025-12-13", false, 0},
  };
  for (const Case& c : cases) {
    std::int64_t ms = 0;
    // The parsed value is compared only on success, since a refused text is only required to make
    // ParseUtcMs return false.
    EXPECT_EQ(ParseUtcMs(c.text, &ms), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ms, c.ms) << c.text;
    }
  }
}

TEST(RecordJson, HasTheFieldNamesAndNullsForWhatIsMissing) {
  records::DeviceRecord r = SampleRecord("run-1", 3);
  r.verdict = records::Verdict::kFail;
  // A 2500 ms gap must give duration_ms 2500, and the cleared model must come out as null, not as
  // an empty string.
  r.endedMs = r.startedMs + 2500;
  r.failText = "Write failed";
  r.failValues = {-4, -1};
  r.failedStep = "download";
  r.model.clear();
  const records::Json j = records::RecordToJson(r);
  for (const char* name :
       {"record_id", "run_id", "station", "version", "slot", "device_id", "peer", "started",
        "ended", "duration_ms", "verdict", "fail_text", "fail_values", "bytes_sent",
        "total_bytes", "options", "files", "model", "serial", "failed_step", "operator",
        "work_order"}) {
    EXPECT_TRUE(j.contains(name)) << name;
  }
  EXPECT_EQ(j.size(), 22u);
  EXPECT_EQ(j["duration_ms"], 2500);
  EXPECT_EQ(j["verdict"], "FAIL");
  EXPECT_EQ(j["fail_values"], records::Json({-4, -1}));
  // Sorted keys would begin with bytes_sent, so record_id first shows the object keeps the
  // record's field order.
  EXPECT_EQ(j.begin().key(), "record_id") << "fields in the record's order";
  EXPECT_TRUE(j["model"].is_null());
  EXPECT_EQ(j["options"]["auto_reboot"], true);
  EXPECT_EQ(j["options"].size(), 8u);
  EXPECT_EQ(j["files"][0]["md5"], std::string(32, 'B'));
  // SampleRecord gives the second file an empty MD5, which the JSON writes as null and
  // FilesFromJson reads back as an empty string.
  EXPECT_TRUE(j["files"][1]["md5"].is_null());

  std::vector<records::RecordFile> back;
  ASSERT_TRUE(records::FilesFromJson(j["files"].dump(), &back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].size, 4096u);
  EXPECT_EQ(back[1].md5, "");
  // An object where an array is expected, and text that is not JSON at all, both make
  // FilesFromJson return false.
  EXPECT_FALSE(records::FilesFromJson("{\"role\":1}", &back));
  EXPECT_FALSE(records::FilesFromJson("not json", &back));
  // Members of the wrong type read as missing, never as an exception.
  ASSERT_TRUE(records::FilesFromJson(R"([{"role":12,"name":null,"size":-1,"md5":[]}])", &back));
  EXPECT_EQ(back[0].role, "");
  EXPECT_EQ(back[0].size, 0u);
}

}  // namespace
}  // namespace kivo::test
