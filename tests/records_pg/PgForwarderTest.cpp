// The forwarder from a station's journal to a real server: records wait while the
// server is down and arrive once when it is back, a crash between sending and
// marking doubles nothing, and twenty stations write to one server at once.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "records/PgForwarder.h"
#include "records/RecordWriter.h"
#include "records/RecordsTestSupport.h"
#include "records_pg/PgServer.h"

namespace kivo::test {
namespace {

using records::DeviceRecord;
using records::PgForwarder;
using records::Verdict;

constexpr auto kDrain = std::chrono::seconds(120);

// A station: its journal, writer thread and forwarder.
struct Station {
  Station(const std::string& journal, const std::string& url) {
    auto store = std::make_unique<records::SqliteStore>();
    std::string error;
    EXPECT_TRUE(store->Open(journal, records::SqliteStore::Mode::kStation, &error)) << error;
    forwarder = std::make_unique<PgForwarder>(journal, url);
    writer = std::make_unique<records::RecordWriter>(std::move(store),
                                                     [this] { forwarder->Wake(); });
  }
  // count closed records of one run, named station.
  std::vector<DeviceRecord> Write(const std::string& station, int count) {
    std::vector<DeviceRecord> written;
    for (int i = 0; i < count; ++i) {
      DeviceRecord r = SampleRecord("run-" + std::to_string(i / 8), i % 8);
      r.station = station;
      writer->Open(r);
      r.verdict = i % 5 == 0 ? Verdict::kFail : Verdict::kPass;
      r.endedMs = r.startedMs + 100 + i;
      writer->Close(r);
      written.push_back(r);
    }
    EXPECT_TRUE(writer->Flush().empty());
    return written;
  }
  std::unique_ptr<PgForwarder> forwarder;
  std::unique_ptr<records::RecordWriter> writer;
};

std::set<std::string> Ids(const std::vector<DeviceRecord>& rows) {
  std::set<std::string> ids;
  for (const DeviceRecord& r : rows) ids.insert(r.recordId);
  return ids;
}

TEST(PgForwarder, RecordsWaitWhileTheServerIsDownAndArriveOnceWhenItIsBack) {
  PgServer server;
  ASSERT_TRUE(server.Ready()) << server.Why();
  ASSERT_TRUE(server.Stop());
  ScratchDir dir;
  Station station(dir.path + "/results.db", server.Url());
  const auto written = station.Write("line-1", 10);
  const auto until = std::chrono::steady_clock::now() + kDrain;
  while (station.forwarder->Waiting() != 10 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(station.forwarder->Waiting(), 10);
  EXPECT_FALSE(station.forwarder->Reaching());
  const auto notes = station.forwarder->TakeNotes();
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(notes[0].find("the records wait in the station's file"), std::string::npos);
  for (const std::string& note : notes) {
    EXPECT_EQ(note.find(PgServer::kPassword), std::string::npos) << note;
  }

  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(station.forwarder->Drain(kDrain));
  const auto rows = ServerRecords(server);
  EXPECT_EQ(rows.size(), 10u);
  EXPECT_EQ(Ids(rows), Ids(written));
  const auto back = station.forwarder->TakeNotes();
  ASSERT_FALSE(back.empty());
  EXPECT_NE(back.back().find("reached again"), std::string::npos);
}

TEST(PgForwarder, ACrashBetweenSendingAndMarkingDoublesNothing) {
  PgServer server;
  ASSERT_TRUE(server.Ready()) << server.Why();
  ScratchDir dir;
  const std::string journal = dir.path + "/results.db";
  std::vector<DeviceRecord> written;
  {
    records::SqliteStore store;
    std::string error;
    ASSERT_TRUE(store.Open(journal, records::SqliteStore::Mode::kStation, &error)) << error;
    records::PgStore direct;
    ASSERT_TRUE(direct.Open(server.Url(), 10, &error)) << error;
    for (int slot = 0; slot < 8; ++slot) {
      DeviceRecord r = SampleRecord("run-1", slot);
      r.verdict = Verdict::kPass;
      r.endedMs = r.startedMs + 1;
      ASSERT_TRUE(store.InsertOpen(r, &error) && store.Close(r, &error)) << error;
      // The first three reached the server; the station died before marking them.
      if (slot < 3) {
        ASSERT_TRUE(direct.Insert(r, &error)) << error;
      }
      written.push_back(r);
    }
  }
  PgForwarder forwarder(journal, server.Url());
  ASSERT_TRUE(forwarder.Drain(kDrain));
  const auto rows = ServerRecords(server);
  EXPECT_EQ(rows.size(), 8u);
  EXPECT_EQ(Ids(rows), Ids(written));
}

TEST(PgForwarder, TwentyStationsWriteToOneServerAtOnce) {
  PgServer server;
  ASSERT_TRUE(server.Ready()) << server.Why();
  constexpr int kStations = 20, kRecords = 24;
  ScratchDir dir;
  std::vector<std::vector<DeviceRecord>> written(kStations);
  std::vector<std::thread> threads;
  for (int s = 0; s < kStations; ++s) {
    threads.emplace_back([&, s] {
      Station station(dir.path + "/station" + std::to_string(s) + ".db", server.Url());
      written[static_cast<std::size_t>(s)] = station.Write("line-" + std::to_string(s), kRecords);
      EXPECT_TRUE(station.forwarder->Drain(kDrain)) << s;
    });
  }
  for (auto& t : threads) t.join();
  const auto rows = ServerRecords(server);
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kStations * kRecords));
  std::set<std::string> all;
  for (const auto& w : written) {
    const auto ids = Ids(w);
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(Ids(rows), all);
  std::set<std::tuple<std::string, std::string, int>> keys;
  for (const DeviceRecord& r : rows) keys.insert({r.station, r.runId, r.slot});
  EXPECT_EQ(keys.size(), rows.size()) << "no record twice";
}

}  // namespace
}  // namespace kivo::test
