// The writer thread: records from several threads all become durable by Flush, and
// a record that cannot be written is reported, never dropped in silence.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "records/RecordWriter.h"
#include "records/RecordsTestSupport.h"

namespace kivo::test {
namespace {

using records::DeviceRecord;
using records::SqliteStore;
using records::Verdict;

std::unique_ptr<SqliteStore> StationStore(const std::string& path) {
  auto store = std::make_unique<SqliteStore>();
  std::string error;
  EXPECT_TRUE(store->Open(path, SqliteStore::Mode::kStation, &error)) << error;
  return store;
}

TEST(RecordWriter, RecordsOfManyThreadsAreDurableAfterFlush) {
  ScratchDir dir;
  const std::string path = dir.path + "/results.db";
  std::atomic<int> written{0};
  records::RecordWriter writer(StationStore(path), [&] { ++written; });
  constexpr int kThreads = 8, kRuns = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&writer, t] {
      for (int run = 0; run < kRuns; ++run) {
        DeviceRecord r = SampleRecord("run-" + std::to_string(run), t);
        writer.Open(r);
        r.verdict = Verdict::kPass;
        r.endedMs = r.startedMs + 10;
        writer.Close(r);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(writer.Flush().empty());
  EXPECT_EQ(written.load(), kThreads * kRuns);

  // Another connection sees every row closed.
  SqliteStore reader;
  std::string error;
  ASSERT_TRUE(reader.Open(path, SqliteStore::Mode::kReadOnly, &error)) << error;
  std::vector<DeviceRecord> rows;
  ASSERT_TRUE(reader.List({}, &rows, &error));
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kThreads * kRuns));
  for (const DeviceRecord& r : rows) EXPECT_EQ(r.verdict, Verdict::kPass);
}

TEST(RecordWriter, ARecordThatCannotBeWrittenIsReported) {
  ScratchDir dir;
  records::RecordWriter writer(StationStore(dir.path + "/results.db"));
  DeviceRecord first = SampleRecord("run-1", 4);
  writer.Open(first);
  // The same station, run and slot again: the database refuses the row.
  DeviceRecord twin = SampleRecord("run-1", 4);
  writer.Open(twin);
  twin.verdict = Verdict::kPass;
  twin.endedMs = twin.startedMs + 1;
  writer.Close(twin);
  const std::vector<std::string> failures = writer.Flush();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_NE(failures[0].find("slot 4, device 15, start: UNIQUE constraint failed"),
            std::string::npos)
      << failures[0];
  EXPECT_NE(failures[0].find("(record " + twin.recordId + ")"), std::string::npos);
  EXPECT_NE(failures[1].find("slot 4, device 15, verdict: "), std::string::npos) << failures[1];
  EXPECT_TRUE(writer.Flush().empty());  // each failure is told once

  // A record whose opening failed for a passing reason still arrives with its verdict.
  DeviceRecord late = SampleRecord("run-2", 1);
  late.verdict = Verdict::kFail;
  late.endedMs = late.startedMs + 1;
  writer.Close(late);
  EXPECT_EQ(writer.Flush().size(), 1u);  // no open row to close, told
}

}  // namespace
}  // namespace kivo::test
