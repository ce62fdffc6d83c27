// netkivo3-results over a station's SQLite file: list and its filters, show, the
// two exports, the summary, the database from NetKivo3.ini, and the exit codes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/ChildProcess.h"
#include "records/RecordJson.h"
#include "records/RecordsTestSupport.h"
#include "records/SqliteStore.h"

namespace kivo::test {
namespace {

using records::DeviceRecord;
using records::Verdict;

constexpr unsigned kToolMs = 30000;
constexpr std::int64_t kDay = 86400000;
constexpr std::int64_t kT0 = 1765584000000;  // 2025-12-13 00:00 UTC

// Day one: four devices on line-7 (PASS 10 s, PASS 20 s, FAIL "Write, \"fast\"" 5 s,
// FAIL same text 7 s); day two: one INTERRUPTED on line-8.
class ResultsTool : public ::testing::Test {
 protected:
  void SetUp() override {
    records::SqliteStore store;
    std::string error;
    ASSERT_TRUE(store.Open(Db(), records::SqliteStore::Mode::kStation, &error)) << error;
    const struct {
      int slot;
      Verdict verdict;
      std::int64_t durationMs;
    } rows[] = {{0, Verdict::kPass, 10000}, {1, Verdict::kPass, 20000},
                {2, Verdict::kFail, 5000},  {3, Verdict::kFail, 7000}};
    for (const auto& row : rows) {
      DeviceRecord r = SampleRecord("run-1", row.slot, kT0 + 3600000 + row.slot);
      r.verdict = row.verdict;
      r.endedMs = r.startedMs + row.durationMs;
      if (row.verdict == Verdict::kFail) {
        r.failText = "Write, \"fast\"";
        r.failedStep = "download";
      }
      ASSERT_TRUE(store.InsertOpen(r, &error) && store.Close(r, &error)) << error;
      ids.push_back(r.recordId);
    }
    DeviceRecord open = SampleRecord("run-2", 5, kT0 + kDay + 60000);
    open.station = "line-8";
    ASSERT_TRUE(store.InsertOpen(open, &error)) << error;
    ids.push_back(open.recordId);
  }

  std::string Db() const { return dir.path + "/results.db"; }

  // Runs the tool in the scratch folder; returns its exit code.
  int Tool(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    args.insert(args.begin(), RESULTS_PATH);
    ChildProcess tool(args, dir.path);
    const int code = tool.Wait(kToolMs);
    if (out) *out = tool.Out();
    if (err) *err = tool.Err();
    return code;
  }

  ScratchDir dir;
  std::vector<std::string> ids;
};

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST_F(ResultsTool, ListsNewestFirstWithFilters) {
  std::string out;
  ASSERT_EQ(Tool({"--db", Db(), "list"}, &out), 0);
  EXPECT_EQ(Lines(out), 6);  // header and five records
  EXPECT_LT(out.find("line-8"), out.find("line-7")) << out;
  EXPECT_NE(out.find("(running)"), std::string::npos) << "the open row as it is now";
  struct Case {
    std::vector<std::string> filter;
    int records;
  } cases[] = {
      {{"--verdict", "FAIL"}, 2},
      {{"--since", "2025-12-14"}, 1},
      {{"--until", "2025-12-13T01:00:00.002Z"}, 2},
      {{"--station", "line-7", "--limit", "3"}, 3},
      {{"--device", "13"}, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--db", Db(), "list"};
    args.insert(args.end(), c.filter.begin(), c.filter.end());
    ASSERT_EQ(Tool(args, &out), 0);
    EXPECT_EQ(Lines(out) - 1, c.records) << c.filter[0] << "\n" << out;
  }
}

TEST_F(ResultsTool, ShowsOneRecordByItsIdOrABeginning) {
  std::string out, err;
  ASSERT_EQ(Tool({"--db", Db(), "show", ids[2].substr(0, 10)}, &out), 0);
  const records::Json shown = records::Json::parse(out);
  EXPECT_EQ(shown["record_id"], ids[2]);
  EXPECT_EQ(shown["fail_text"], "Write, \"fast\"");
  EXPECT_EQ(shown["failed_step"], "download");
  EXPECT_EQ(Tool({"--db", Db(), "show", "zz"}, &out, &err), 1);
  EXPECT_NE(err.find("no record zz"), std::string::npos);
}

TEST_F(ResultsTool, ExportsJsonAndCsv) {
  ASSERT_EQ(Tool({"--db", Db(), "export", "--json", "all.json"}), 0);
  std::ifstream json(dir.path + "/all.json");
  const records::Json array = records::Json::parse(json);
  ASSERT_EQ(array.size(), 5u);
  EXPECT_EQ(array[0]["record_id"], ids[0]) << "in the order they happened";
  EXPECT_EQ(array[0]["duration_ms"], 10000);
  EXPECT_EQ(array[4]["verdict"], nullptr);
  EXPECT_EQ(array[0]["files"][0]["sha256"], std::string(64, 'a'));

  std::string csv;
  ASSERT_EQ(Tool({"--db", Db(), "export", "--csv", "-", "--verdict", "FAIL"}, &csv), 0);
  std::istringstream lines(csv);
  std::string header, first;
  std::getline(lines, header);
  std::getline(lines, first);
  EXPECT_EQ(header.rfind("record_id,run_id,station,", 0), 0u) << header;
  for (const char* column : {",AP_name,AP_size,AP_sha256,AP_md5,", ",re_partition,",
                             ",fail_values,", ",work_order\r"}) {
    EXPECT_NE(header.find(column), std::string::npos) << column;
  }
  EXPECT_NE(first.find(",\"Write, \"\"fast\"\"\","), std::string::npos) << first;
  EXPECT_NE(first.find(",AP_x.tar.md5,4096,"), std::string::npos) << first;
  EXPECT_EQ(Lines(csv), 3);
}

TEST_F(ResultsTool, SummarisesPerDayAndStation) {
  std::string out;
  ASSERT_EQ(Tool({"--db", Db(), "summary"}, &out), 0);
  // Day one: 4 devices, 2 passed, 2 failed, 50 % yield, median of 5, 7, 10, 20 s.
  EXPECT_NE(out.find("2025-12-13  line-7                     4       2       2       0   50.0%"
                     "        8.5"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("2 x Write, \"fast\""), std::string::npos) << out;
  EXPECT_NE(out.find("2025-12-14  line-8                     1       0       0       0"),
            std::string::npos)
      << out;
}

TEST_F(ResultsTool, TheDatabaseComesFromTheIniFileHere) {
  std::ofstream(dir.path + "/NetKivo3.ini") << "[Results]\nDatabase=" << Db() << "\n";
  std::string out;
  ASSERT_EQ(Tool({"list", "--limit", "1"}, &out), 0);
  EXPECT_NE(out.find(ids[4].substr(0, 12)), std::string::npos) << out;

  // An ini file that cannot be read names no database; the default one is not taken.
  std::ofstream(dir.path + "/NetKivo3.ini") << "[Results]\nDatabase=" << Db() << "\n"
                                            << std::string(70000, ';') << "\n";
  std::string err;
  EXPECT_EQ(Tool({"list"}, &out, &err), 1);
  EXPECT_NE(err.find("cannot read NetKivo3.ini"), std::string::npos) << err;
}

TEST_F(ResultsTool, ExitCodesSayWhatWentWrong) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {{"--help"}, 0, ""},
      {{}, 2, "no command"},
      {{"--db", Db(), "purge"}, 2, "unknown command"},
      {{"--db", Db(), "list", "--verdict", "OK"}, 2, "PASS, FAIL or INTERRUPTED"},
      {{"--db", Db(), "list", "--since", "last week"}, 2, "--since expects"},
      {{"--db", Db(), "list", "--limit", "0"}, 2, "--limit expects"},
      {{"--db", Db(), "show"}, 2, "needs one RECORD"},
      {{"--db", Db(), "export", "--csv"}, 2, "needs one FILE"},
      {{"--db", dir.path + "/none.db", "list"}, 1, "none.db"},
      {{"--db", Db(), "export", "--json", dir.path + "/no/such/folder.json"}, 1, "cannot write"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(Tool(c.args, &out, &err), c.code) << c.says;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
  std::string help;
  Tool({"--help"}, &help);
  for (const char* word : {"list", "show RECORD", "export --csv|--json FILE", "summary", "--since",
                           "--until", "--verdict", "--station", "--device", "--limit", "--db"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace kivo::test
