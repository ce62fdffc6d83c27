// The factory database on a real server: idempotent inserts, records read back
// whole, and passwords that never appear in a message.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "records/PgStore.h"
#include "records/RecordJson.h"
#include "records/RecordsTestSupport.h"
#include "records_pg/PgServer.h"

namespace kivo::test {
namespace {

using records::DeviceRecord;
using records::PgStore;
using records::Verdict;

TEST(RedactedUrl, HidesEveryPassword) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"postgresql://kim:pw@db.example/results", "postgresql://kim:***@db.example/results"},
      {"postgresql://kim@db.example/results", "postgresql://kim@db.example/results"},
      {"postgresql:///results?host=/run/pg&password=pw&user=kim",
       "postgresql:///results?host=/run/pg&password=***&user=kim"},
      {"postgres://kim:p@ss@db/x", "postgres://kim:***@ss@db/x"},
      {"postgresql://db.example:5432/results", "postgresql://db.example:5432/results"},
  };
  for (const Case& c : cases) EXPECT_EQ(records::RedactedUrl(c.url), c.shown);
}

TEST(PgStore, InsertsOnceAndReadsBackWhole) {
  PgServer server;
  ASSERT_TRUE(server.Ready()) << server.Why();
  PgStore store;
  std::string error;
  ASSERT_TRUE(store.Open(server.Url(), 10, &error)) << error;
  DeviceRecord r = SampleRecord("run-1", 6);
  r.verdict = Verdict::kFail;
  r.endedMs = r.startedMs + 4321;
  r.failText = "Write failed";
  r.failValues = {-4, -1};
  r.failedStep = "download";
  r.bytesSent = 700;
  r.model = "SM-T107";
  ASSERT_TRUE(store.Insert(r, &error)) << error;
  ASSERT_TRUE(store.Insert(r, &error)) << "a retry is no error";
  DeviceRecord interrupted = SampleRecord("run-1", 7);
  interrupted.verdict = Verdict::kInterrupted;
  interrupted.failText = records::kInterruptedText;
  ASSERT_TRUE(store.Insert(interrupted, &error)) << error;

  // A second connection (another station) migrates nothing and sees both.
  PgStore other;
  ASSERT_TRUE(other.Open(server.Url(), 10, &error)) << error;
  std::vector<DeviceRecord> rows;
  ASSERT_TRUE(other.List({}, &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_TRUE(other.FindById(r.recordId.substr(0, 6), &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(records::RecordToJson(rows[0]).dump(), records::RecordToJson(r).dump());
  records::RecordFilter filter;
  filter.verdict = "INTERRUPTED";
  ASSERT_TRUE(other.List(filter, &rows, &error));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].endedMs, 0);
  EXPECT_EQ(rows[0].DurationMs(), -1);
}

TEST(PgStore, PasswordsComeFromTheUrlOrAPassFileAndAreNeverShown) {
  PgServer server;
  ASSERT_TRUE(server.Ready()) << server.Why();
  PgStore store;
  std::string error;
  std::string wrong = server.Url();
  wrong.replace(wrong.find(PgServer::kPassword), std::strlen(PgServer::kPassword), "Wr0ng-guess");
  EXPECT_FALSE(store.Open(wrong, 10, &error));
  EXPECT_NE(error.find("password authentication failed"), std::string::npos) << error;
  EXPECT_EQ(error.find("Wr0ng-guess"), std::string::npos) << error;
  EXPECT_NE(error.find("postgres:***@"), std::string::npos) << error;

  ScratchDir dir;
  const std::string passFile = dir.path + "/pgpass";
  std::ofstream(passFile) << "*:*:*:postgres:" << PgServer::kPassword << "\n";
  chmod(passFile.c_str(), 0600);
  setenv("PGPASSFILE", passFile.c_str(), 1);
  EXPECT_TRUE(store.Open(server.UrlWithoutPassword(), 10, &error)) << error;
  unsetenv("PGPASSFILE");
}

}  // namespace
}  // namespace kivo::test
