// The station's SQLite file: schema, open and closed rows, rows left open by a
// station that was killed, the station lock, queries and the forwarding marks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "records/RecordsTestSupport.h"
#include "records/SqliteStore.h"

namespace kivo::test {
namespace {

using records::DeviceRecord;
using records::SqliteStore;
using records::Verdict;

// Opens in station mode unless told otherwise; a failed open is only an EXPECT failure, so the
// caller still gets the unopened store back.
std::unique_ptr<SqliteStore> OpenStore(const std::string& path,
                                       SqliteStore::Mode mode = SqliteStore::Mode::kStation) {
  auto store = std::make_unique<SqliteStore>();
  std::string error;
  EXPECT_TRUE(store->Open(path, mode, &error)) << error;
  return store;
}

std::string Pragma(const std::string& path, const char* name) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, (std::string("PRAGMA ") + name).c_str(), -1, &stmt, nullptr);
  std::string value;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return value;
}

// Takes the record by value and closes the copy 1234 ms after its start; a pass sends every byte,
// any other verdict 300, and only a fail gets the failure text, values and step.
DeviceRecord Closed(DeviceRecord r, Verdict verdict) {
  r.verdict = verdict;
  r.endedMs = r.startedMs + 1234;
  r.bytesSent = verdict == Verdict::kPass ? r.totalBytes : 300;
  r.model = "SM-T101";
  r.serial = "R58N01";
  if (verdict == Verdict::kFail) {
    r.failText = "Write failed";
    r.failValues = {2, 0};
    r.failedStep = "download";
  }
  return r;
}

TEST(SqliteStore, CreatesItsFoldersInWalModeAtTheCurrentSchema) {
  ScratchDir dir;
  // The state/netkivo3 folders do not exist yet, so opening in station mode has to create them
  // before the file.
  const std::string path = dir.path + "/state/netkivo3/results.db";
  auto store = OpenStore(path);
  EXPECT_EQ(Pragma(path, "journal_mode"), "wal");
  EXPECT_EQ(Pragma(path, "user_version"), "1");
  // Resetting the pointer closes the connection, and each reopen must keep both the schema and the
  // row inserted in between.
  store.reset();
  // Opening again migrates nothing and keeps the rows.
  store = OpenStore(path);
  ASSERT_TRUE(store);
  std::string error;
  ASSERT_TRUE(store->InsertOpen(SampleRecord("r", 0), &error)) << error;
  store.reset();
  store = OpenStore(path);
  std::vector<DeviceRecord> rows;
  ASSERT_TRUE(store->List({}, &rows, &error));
  EXPECT_EQ(rows.size(), 1u);
}

TEST(SqliteStore, RefusesWhatItCannotUse) {
  ScratchDir dir;
  // Three unusable paths: 4096 bytes that are not SQLite, a real database whose user_version 99 is
  // above the 1 the store writes, and a folder. Each error must name both the reason and the path.
  std::ofstream(dir.path + "/junk.db") << std::string(4096, 'x');
  sqlite3* db = nullptr;
  sqlite3_open((dir.path + "/newer.db").c_str(), &db);
  sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  struct Case {
    std::string path;
    const char* says;
  } cases[] = {
      {dir.path + "/junk.db", "not a database"},
      {dir.path + "/newer.db", "newer version"},
      {dir.path, "results database"},  // a folder
  };
  for (const Case& c : cases) {
    SqliteStore store;
    std::string error;
    EXPECT_FALSE(store.Open(c.path, SqliteStore::Mode::kStation, &error)) << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
  }
  SqliteStore shared;
  std::string error;
  // Shared mode fails on a path whose folder does not exist, where station mode created its
  // missing folders.
  EXPECT_FALSE(shared.Open(dir.path + "/missing/x.db", SqliteStore::Mode::kShared, &error));
}

TEST(SqliteStore, StationsShareAFileAndOnlyALoneOneClosesOpenRows) {
  ScratchDir dir;
  const std::string path = dir.path + "/results.db";
  auto first = OpenStore(path);
  std::string error;
  ASSERT_TRUE(first->InsertOpen(SampleRecord("run-1", 0), &error)) << error;
  // A second live station: the open row may be the first one's, and stays open.
  auto second = OpenStore(path);
  // While the first station is still open its open row may be in use, so the second station
  // interrupts nothing.
  EXPECT_EQ(second->InterruptedAtOpen(), 0);
  auto reader = OpenStore(path, SqliteStore::Mode::kReadOnly);
  auto forwarder = OpenStore(path, SqliteStore::Mode::kShared);
  std::vector<DeviceRecord> rows;
  ASSERT_TRUE(reader->List({}, &rows, &error));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].verdict, Verdict::kOpen);
  first.reset();
  second.reset();
  // The read-only and shared connections are still open, yet this station counts as alone and
  // closes the one open row; only other station connections hold it back.
  auto alone = OpenStore(path);
  EXPECT_EQ(alone->InterruptedAtOpen(), 1);
}

TEST(SqliteStore, OpenRowIsClosedWithEverythingLearned) {
  ScratchDir dir;
  auto store = OpenStore(dir.path + "/results.db");
  const DeviceRecord open = SampleRecord("run-1", 2);
  std::string error;
  ASSERT_TRUE(store->InsertOpen(open, &error)) << error;
  std::vector<DeviceRecord> rows;
  ASSERT_TRUE(store->FindById(open.recordId, &rows, &error));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].verdict, Verdict::kOpen);
  // An open row has verdict kOpen and endedMs 0 until it is closed.
  EXPECT_EQ(rows[0].endedMs, 0);

  const DeviceRecord closed = Closed(open, Verdict::kFail);
  ASSERT_TRUE(store->Close(closed, &error)) << error;
  // A row is closed once: a second verdict for it is an error, not an overwrite.
  EXPECT_FALSE(store->Close(Closed(open, Verdict::kPass), &error));
  EXPECT_EQ(error, "no open row for it");

  // FindById also matches a leading part of the id, here its first 8 characters.
  ASSERT_TRUE(store->FindById(open.recordId.substr(0, 8), &rows, &error));
  ASSERT_EQ(rows.size(), 1u);
  const DeviceRecord& r = rows[0];
  EXPECT_EQ(r.runId, "run-1");
  EXPECT_EQ(r.station, "line-7");
  EXPECT_EQ(r.slot, 2);
  EXPECT_EQ(r.deviceId, 13);
  EXPECT_EQ(r.peer, "127.0.0.13");
  EXPECT_EQ(r.startedMs, open.startedMs);
  EXPECT_EQ(r.DurationMs(), 1234);
  EXPECT_EQ(r.verdict, Verdict::kFail);
  EXPECT_EQ(r.failText, "Write failed");
  EXPECT_EQ(r.failValues[0], 2);
  EXPECT_EQ(r.bytesSent, 300u);
  EXPECT_EQ(r.totalBytes, 1000u);
  EXPECT_TRUE(r.options.autoReboot);
  EXPECT_FALSE(r.options.nandErase);
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files[0].md5, std::string(32, 'B'));
  EXPECT_EQ(r.model, "SM-T101");
  EXPECT_EQ(r.serial, "R58N01");
  EXPECT_EQ(r.failedStep, "download");
  EXPECT_EQ(r.operatorName, "kim");
  EXPECT_EQ(r.workOrder, "WO-1");
}

TEST(SqliteStore, RowsLeftOpenByAKilledStationBecomeInterrupted) {
  ScratchDir dir;
  const std::string path = dir.path + "/results.db";
  auto store = OpenStore(path);
  std::string error;
  const DeviceRecord done = SampleRecord("run-1", 0);
  ASSERT_TRUE(store->InsertOpen(done, &error));
  ASSERT_TRUE(store->Close(Closed(done, Verdict::kPass), &error));
  ASSERT_TRUE(store->InsertOpen(SampleRecord("run-1", 1), &error));
  ASSERT_TRUE(store->InsertOpen(SampleRecord("run-1", 2), &error));
  // Two rows stay open when the connection closes, as if the station had been killed.
  store.reset();  // the station ends without closing them
  store = OpenStore(path);
  // The next station open closes both as interrupted and reports 2; a further open finds nothing
  // left to close.
  EXPECT_EQ(store->InterruptedAtOpen(), 2);
  store.reset();
  store = OpenStore(path);
  EXPECT_EQ(store->InterruptedAtOpen(), 0);
  std::vector<DeviceRecord> rows;
  records::RecordFilter filter;
  filter.verdict = "INTERRUPTED";
  ASSERT_TRUE(store->List(filter, &rows, &error));
  ASSERT_EQ(rows.size(), 2u);
  for (const DeviceRecord& r : rows) {
    EXPECT_EQ(r.failText, records::kInterruptedText);
    // Interrupted rows carry the fixed interrupted text and have no end, so DurationMs is -1.
    EXPECT_EQ(r.DurationMs(), -1);
  }
  // Closed rows wait for the forwarder, interrupted ones included, in order.
  EXPECT_EQ(store->CountUnforwarded(&error), 3);
  ASSERT_TRUE(store->Unforwarded(10, &rows, &error));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].recordId, done.recordId);
  ASSERT_TRUE(store->MarkForwarded(done.recordId, &error));
  EXPECT_EQ(store->CountUnforwarded(&error), 2);
}

TEST(SqliteStore, ListFiltersNewestFirst) {
  ScratchDir dir;
  auto store = OpenStore(dir.path + "/results.db");
  std::string error;
  const std::int64_t day = 86400000;
  const std::int64_t t0 = 1765584000000;  // 2025-12-13 00:00 UTC
  for (int i = 0; i < 6; ++i) {
    // Record i starts i half-days after t0, with run i/2 and slot i%2; record 5 is from line-8,
    // and records 0 and 3 (i%3 == 0) fail.
    DeviceRecord r = SampleRecord("run-" + std::to_string(i / 2), i % 2, t0 + i * day / 2);
    if (i == 5) r.station = "line-8";
    ASSERT_TRUE(store->InsertOpen(r, &error));
    ASSERT_TRUE(store->Close(Closed(r, i % 3 == 0 ? Verdict::kFail : Verdict::kPass), &error));
  }
  struct Case {
    const char* name;
    records::RecordFilter filter;
    std::vector<int> slotsAndDays;  // started half-days, newest first
  };
  // Builds a filter by running the given setter on a default one, so each case sets only the
  // fields it tests.
  auto f = [](auto set) {
    records::RecordFilter filter;
    set(filter);
    return filter;
  };
  // since is inclusive and until exclusive: record 2 starts exactly at t0 + day, so it is in since
  // and not in until. Device 12 is slot 1, the odd records 5, 3 and 1.
  const Case cases[] = {
      {"all", {}, {5, 4, 3, 2, 1, 0}},
      {"since", f([&](auto& x) { x.sinceMs = t0 + day; }), {5, 4, 3, 2}},
      {"until", f([&](auto& x) { x.untilMs = t0 + day; }), {1, 0}},
      {"verdict", f([](auto& x) { x.verdict = "FAIL"; }), {3, 0}},
      {"station", f([](auto& x) { x.station = "line-8"; }), {5}},
      {"device", f([](auto& x) { x.deviceId = 12; }), {5, 3, 1}},
      {"limit", f([](auto& x) { x.limit = 2; }), {5, 4}},
      {"oldest first", f([](auto& x) { x.oldestFirst = true; x.limit = 2; }), {0, 1}},
  };
  for (const Case& c : cases) {
    std::vector<DeviceRecord> rows;
    ASSERT_TRUE(store->List(c.filter, &rows, &error)) << error;
    std::vector<int> got;
    // Turns each start back into its half-day index: (startedMs - t0) / 43200000.
    for (const DeviceRecord& r : rows) got.push_back(static_cast<int>((r.startedMs - t0) / (day / 2)));
    EXPECT_EQ(got, c.slotsAndDays) << c.name;
  }
}

}  // namespace
}  // namespace kivo::test
