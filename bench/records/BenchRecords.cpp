// Records per second as the station writes them, for bench/records/run:
//   sqlite N FILE         N records through the writer thread into a new SQLite file
//                         (each opened and closed: two transactions, synchronous=FULL)
//   pg N URL STATIONS     N records per station inserted by STATIONS connections at once
//   csv N FILE            the same kind of rows as CSV, for the sqlite3 shell and psql
// Prints the seconds the records took (the CSV mode prints nothing).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "records/PgStore.h"
#include "records/RecordJson.h"
#include "records/RecordWriter.h"

namespace {

using namespace kivo::records;

// Builds record i of a station. Slot and device cycle through 8, every 8 records share a run id,
// and every 20th record fails. For example, i=21 gives run bench-2, slot 5, device 16 and a pass.
DeviceRecord Sample(int station, int i) {
  DeviceRecord r;
  r.recordId = RandomHex(16);
  r.runId = "bench-" + std::to_string(i / 8);
  r.station = "bench-" + std::to_string(station);
  r.version = "1.0";
  r.slot = i % 8;
  r.deviceId = 11 + i % 8;
  r.peer = "127.0.0." + std::to_string(11 + i % 8);
  r.startedMs = NowUtcMs();
  r.endedMs = r.startedMs + 2500;
  r.verdict = i % 20 == 0 ? Verdict::kFail : Verdict::kPass;
  // The comma operator sets both fields under the one if.
  if (r.verdict == Verdict::kFail) r.failText = "Write failed", r.failedStep = "download";
  r.bytesSent = r.totalBytes = 45000000;
  r.options.autoReboot = true;
  // The second file has an empty last field, so both filled and empty values are written.
  r.files = {{"AP", "AP_demo.tar.md5", 45000000, std::string(64, 'a'), std::string(32, 'b')},
             {"BL", "sboot.bin", 300000, std::string(64, 'c'), ""}};
  return r;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int Sqlite(int n, const std::string& path) {
  auto store = std::make_unique<SqliteStore>();
  std::string error;
  if (!store->Open(path, SqliteStore::Mode::kStation, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<DeviceRecord> records;
  // Records are built before the clock starts, so only the writing is timed.
  for (int i = 0; i < n; ++i) records.push_back(Sample(0, i));
  const auto start = std::chrono::steady_clock::now();
  {
    // The writer lives in this block, so its destruction also falls inside the timed span.
    RecordWriter writer(std::move(store));
    for (DeviceRecord& r : records) {
      // Each record goes through Open as an open record with no end time, then through Close as
      // the finished record.
      DeviceRecord open = r;
      open.verdict = Verdict::kOpen;
      open.endedMs = 0;
      writer.Open(open);
      writer.Close(r);
    }
    // A non-empty Flush result counts as failure and skips the timing print.
    if (!writer.Flush().empty()) return 1;
  }
  std::printf("%.6f\n", Seconds(start));
  return 0;
}

// Opens one connection per station and builds each station's records before timing, so only the
// concurrent inserts are timed.
int Postgres(int n, const std::string& url, int stations) {
  std::vector<std::unique_ptr<PgStore>> connections;
  std::vector<std::vector<DeviceRecord>> records(static_cast<std::size_t>(stations));
  for (int s = 0; s < stations; ++s) {
    auto store = std::make_unique<PgStore>();
    std::string error;
    if (!store->Open(url, 10, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    connections.push_back(std::move(store));
    for (int i = 0; i < n; ++i) records[static_cast<std::size_t>(s)].push_back(Sample(s, i));
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  bool ok = true;
  for (int s = 0; s < stations; ++s) {
    // Each thread uses only its own connection and record list, indexed by s.
    threads.emplace_back([&, s] {
      std::string error;
      for (const DeviceRecord& r : records[static_cast<std::size_t>(s)]) {
        // A failed insert marks the run failed, but the thread still inserts its remaining
        // records.
        if (!connections[static_cast<std::size_t>(s)]->Insert(r, &error)) ok = false;
      }
    });
  }
  for (auto& t : threads) t.join();
  std::printf("%.6f\n", Seconds(start));
  return ok ? 0 : 1;
}

// Writes the rows Sample builds for station 1000 so they can be loaded by other tools; nothing is
// timed.
int Csv(int n, const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return 1;
  for (int i = 0; i < n; ++i) {
    const DeviceRecord r = Sample(1000, i);
    std::string files = FilesToJson(r.files).dump();
    std::string quoted;
    // CSV quoting doubles each double quote in the JSON, and the format wraps the field in quotes,
    // so {"a":1} becomes "{""a"":1}".
    for (char c : files) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    std::fprintf(out, "%s,%s,%s,%s,%d,%d,%s,%s,%s,%lld,%s,%s,%lld,%lld,\"%s\"\n",
                 r.recordId.c_str(), r.runId.c_str(), r.station.c_str(), r.version.c_str(),
                 r.slot, r.deviceId, r.peer.c_str(), FormatUtcMs(r.startedMs).c_str(),
                 FormatUtcMs(r.endedMs).c_str(), static_cast<long long>(r.DurationMs()),
                 VerdictName(r.verdict), r.failText.c_str(),
                 static_cast<long long>(r.bytesSent), static_cast<long long>(r.totalBytes),
                 quoted.c_str());
  }
  // If fclose fails, for example when buffered rows cannot be flushed, the exit status is 1.
  return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

// Mode and argument count must both match. std::atoi gives 0 for a non-number, so a bad N writes
// zero records.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "sqlite" && argc == 4) return Sqlite(std::atoi(argv[2]), argv[3]);
  if (mode == "pg" && argc == 5) return Postgres(std::atoi(argv[2]), argv[3], std::atoi(argv[4]));
  if (mode == "csv" && argc == 4) return Csv(std::atoi(argv[2]), argv[3]);
  std::fprintf(stderr, "usage: kivo_bench_records sqlite N FILE | pg N URL STATIONS | csv N FILE\n");
  return 2;
}
