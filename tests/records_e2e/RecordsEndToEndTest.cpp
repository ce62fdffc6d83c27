// Whole runs of netkivo3-cli with eight simulated phones, and what they leave in the
// station's SQLite file: one record per device with the right fields, start-up
// errors of the database, a record that cannot be written, and the rows of a
// station that was killed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "cli/ChildProcess.h"
#include "faults/FaultStation.h"
#include "records/SqliteRecords.h"
#include "records/SqliteStore.h"
#include "support/Sha256Sum.h"

namespace kivo::test {
namespace {

using records::DeviceRecord;
using records::Verdict;

// kStartMs bounds the waits around a station's start-up, kRunMs the waits for a whole run.
constexpr unsigned kStartMs = 20000;
constexpr unsigned kRunMs = 120000;

// Runs one SQL statement on a separate connection; the ASSERT returns early from this void
// function when the file cannot be opened.
void Exec(const std::string& db, const char* sql) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(handle, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(handle);
  sqlite3_close(handle);
}

// Gives one argument list per simulated phone, empty unless the map holds arguments for that
// phone's index.
std::vector<std::vector<std::string>> Phones(std::map<int, std::vector<std::string>> faults = {}) {
  std::vector<std::vector<std::string>> phones(FaultStation::kPhones);
  for (auto& [i, args] : faults) phones[static_cast<std::size_t>(i)] = args;
  return phones;
}

TEST(RecordsEndToEnd, EveryPhoneOfARunLeavesOneRecordWithItsFields) {
  FaultStation station;
  const std::string db = station.File("records/results.db");
  std::vector<std::string> args = station.FlashEverything();
  args.insert(args.end(), {"--results", db, "--operator", "kim", "--work-order", "WO-7"});
  // Phone 2 hangs up in the partition table.
  const StationRun run = station.Run(args, Phones({{2, {"--drop-after-bytes", "1"}}}));
  ASSERT_EQ(run.exitCode, 1) << run.out << run.err;

  const std::vector<DeviceRecord> rows = SqliteRecords(db);
  ASSERT_EQ(rows.size(), 8u) << run.out;
  std::map<int, DeviceRecord> bySlot;
  for (const DeviceRecord& r : rows) bySlot[r.slot] = r;
  // Eight distinct keys show that each slot got exactly one record.
  ASSERT_EQ(bySlot.size(), 8u);
  const std::string sha[] = {Sha256Sum(station.File("sboot.bin")),
                             Sha256Sum(station.File("AP.tar")),
                             Sha256Sum(station.File("modem.bin"))};
  for (auto& [slot, r] : bySlot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    // Every record shares the run id of the first row, and each record id is 32 characters long.
    EXPECT_EQ(r.runId, rows[0].runId);
    EXPECT_EQ(r.recordId.size(), 32u);
    EXPECT_EQ(r.version, "1.0");
    EXPECT_FALSE(r.station.empty());
    EXPECT_GE(r.DurationMs(), 0);
    EXPECT_EQ(r.operatorName, "kim");
    EXPECT_EQ(r.workOrder, "WO-7");
    // The records must show these six options on and EFS clear and boot update off, as
    // FlashEverything asks.
    EXPECT_TRUE(r.options.rePartition && r.options.flashLock && r.options.nandErase &&
                r.options.tFlash && r.options.autoReboot && r.options.resetTime);
    EXPECT_FALSE(r.options.efsClear || r.options.bootUpdate);
    ASSERT_EQ(r.files.size(), 3u);
    const char* names[] = {"sboot.bin", "AP.tar", "modem.bin"};
    const char* roles[] = {"BL", "AP", "CP"};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(r.files[i].role, roles[i]);
      EXPECT_EQ(r.files[i].name, names[i]);
      EXPECT_EQ(r.files[i].sha256, sha[i]);
      EXPECT_EQ(r.files[i].size, std::filesystem::file_size(station.File(names[i])));
      // None of these files is an .md5 package, and each recorded MD5 stays empty.
      EXPECT_EQ(r.files[i].md5, "");
    }
  }
  // Which device had which slot comes from the station's log.
  for (int phone = 0; phone < 8; ++phone) {
    // Phones are numbered from kFirstId and connect from 127.0.0.<id>; each device is looked up by
    // id, since its slot is only known from the records.
    const int id = FaultStation::kFirstId + phone;
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const DeviceRecord& r) { return r.deviceId == id; });
    ASSERT_NE(it, rows.end()) << id;
    const DeviceRecord& r = *it;
    EXPECT_EQ(r.peer, "127.0.0." + std::to_string(id));
    // The station's log lines for a device start with <ID:slot/0id>, and a failed record's failure
    // text must appear there as a whole line.
    const std::string prefix =
        "<ID:" + std::to_string(r.slot) + "/0" + std::to_string(id) + "> ";
    if (phone == 2) {
      EXPECT_EQ(r.verdict, Verdict::kFail);
      EXPECT_EQ(r.failedStep, "partition table");
      EXPECT_NE(run.out.find(prefix + r.failText + "\n"), std::string::npos) << r.failText;
      EXPECT_EQ(r.totalBytes, 0u) << "the write had not started";
    } else {
      EXPECT_EQ(r.verdict, Verdict::kPass);
      EXPECT_EQ(r.failedStep, "");
      EXPECT_GT(r.totalBytes, 0u);
      EXPECT_EQ(r.bytesSent, r.totalBytes);
    }
  }
}

// An ".md5" package is recorded with the SHA-256 of the whole file that its MD5 check
// computed, and the MD5 its trailer names.
TEST(RecordsEndToEnd, AnMd5PackageIsRecordedWithTheDigestsOfItsCheck) {
  FaultStation station;
  const std::string db = station.File("records/results.db");
  const std::string package = station.File("AP.tar.md5");
  // Builds the package in the station folder: a copy of AP.tar with md5sum's text output for
  // AP.tar appended as a trailer.
  const std::string make = "cd '" + station.File("") +
                           "' && cp AP.tar AP.tar.md5 && md5sum -t AP.tar >> AP.tar.md5";
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::vector<std::string> args = station.FlashEverything();
  std::replace(args.begin(), args.end(), station.File("AP.tar"), package);
  args.insert(args.end(), {"--results", db});
  const StationRun run = station.Run(args, Phones());
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  std::ifstream trailer(package, std::ios::binary);
  // The trailer starts right after the AP.tar bytes, and its first 32 characters are the hex MD5
  // that md5sum printed.
  trailer.seekg(static_cast<std::streamoff>(std::filesystem::file_size(station.File("AP.tar"))));
  std::string md5(32, ' ');
  ASSERT_TRUE(trailer.read(md5.data(), 32));
  const std::vector<DeviceRecord> rows = SqliteRecords(db);
  ASSERT_EQ(rows.size(), 8u) << run.out;
  for (const DeviceRecord& r : rows) {
    ASSERT_EQ(r.files.size(), 3u);
    EXPECT_EQ(r.files[1].name, "AP.tar.md5");
    // The SHA-256 covers the whole package, trailer included, not just its AP.tar part.
    EXPECT_EQ(r.files[1].sha256, Sha256Sum(package));
    EXPECT_EQ(r.files[1].md5, md5);
  }
}

// A line of one slot serves eight phones one after another: every device keeps a
// complete record of its own although its slot served others in the same run.
TEST(RecordsEndToEnd, EveryDeviceOfALineLeavesItsOwnRecord) {
  FaultStation station;
  const std::string db = station.File("records/line.db");
  std::vector<std::string> args = station.FlashEverything();
  // --line with one slot makes that slot serve all eight phones in turn, and phone 5 drops after
  // one byte.
  args.insert(args.end(), {"--line", "--slots", "1", "--results", db});
  const StationRun run = station.Run(args, Phones({{5, {"--drop-after-bytes", "1"}}}));
  ASSERT_EQ(run.exitCode, 1) << run.out << run.err;
  // No record may fail to be written, even though slot 0 is reused for every device.
  EXPECT_EQ(run.err.find("Record not written"), std::string::npos) << run.err;

  const std::vector<DeviceRecord> rows = SqliteRecords(db);
  ASSERT_EQ(rows.size(), 8u) << run.out;
  std::map<int, DeviceRecord> byDevice;
  for (const DeviceRecord& r : rows) byDevice[r.deviceId] = r;
  ASSERT_EQ(byDevice.size(), 8u);
  // The first device of a slot carries the line's run id, later ones add their number.
  const std::string runId =
      std::min_element(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.runId.size() < b.runId.size();
      })->runId;
  for (int phone = 0; phone < 8; ++phone) {
    // Each device is looked up by id and must have its own ended record on slot 0.
    const DeviceRecord& r = byDevice[FaultStation::kFirstId + phone];
    SCOPED_TRACE("phone " + std::to_string(phone));
    EXPECT_EQ(r.slot, 0);
    // rfind at position 0 is a prefix test: each run id must start with the shortest one.
    EXPECT_EQ(r.runId.rfind(runId, 0), 0u) << r.runId;
    EXPECT_GT(r.endedMs, 0);
    EXPECT_EQ(r.files.size(), 3u);
    if (phone == 5) {
      EXPECT_EQ(r.verdict, Verdict::kFail);
      EXPECT_EQ(r.failedStep, "partition table");
    } else {
      EXPECT_EQ(r.verdict, Verdict::kPass);
      EXPECT_EQ(r.bytesSent, r.totalBytes);
      EXPECT_GT(r.totalBytes, 0u);
    }
  }
}

TEST(RecordsEndToEnd, ADatabaseThatCannotBeUsedStopsTheStationAtStartUp) {
  FaultStation station;
  std::ofstream(station.File("junk.db")) << std::string(4096, 'j');
  // An existing folder and a 4096-byte file that is not SQLite are both refused as results
  // databases.
  const std::string cases[] = {station.File(""), station.File("junk.db")};
  for (const std::string& db : cases) {
    ChildProcess cli({CLI_PATH, "--device-info", "--port", "0", "--results", db});
    // Exit code 2 and no listening line show the station stopped before it opened its port.
    EXPECT_EQ(cli.Wait(kStartMs), 2) << cli.Out();
    EXPECT_NE(cli.Err().find("results database"), std::string::npos) << cli.Err();
    EXPECT_EQ(cli.Out().find("Listening on port"), std::string::npos);
  }
  // Records off on purpose: the station runs without a database.
  ChildProcess off({CLI_PATH, "--device-info", "--port", "0", "--max-wait", "1", "--results",
                    "off"});
  // With --results off the station still starts, ends with code 1 after its --max-wait of 1, and
  // never says where records go.
  EXPECT_EQ(off.Wait(kStartMs), 1);
  EXPECT_EQ(off.Out().find("Records go to"), std::string::npos);
}

TEST(RecordsEndToEnd, ARecordThatCannotBeWrittenIsToldAndFailsTheRun) {
  FaultStation station;
  const std::string db = station.File("results.db");
  {
    records::SqliteStore created;
    std::string error;
    // Opening once in station mode creates the records table; the trigger added next aborts only
    // updates of verdict, so rows still open and only their close fails.
    ASSERT_TRUE(created.Open(db, records::SqliteStore::Mode::kStation, &error)) << error;
  }
  // Every verdict is refused, as a full disk would refuse it.
  Exec(db,
       "CREATE TRIGGER refuse BEFORE UPDATE OF verdict ON records"
       " BEGIN SELECT RAISE(ABORT, 'no room for the verdict'); END");
  std::vector<std::string> args = station.FlashEverything();
  args.insert(args.end(), {"--results", db});
  const StationRun run = station.Run(args, Phones());
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  // All eight devices pass, yet the run exits with 1 because their records could not be closed.
  EXPECT_NE(run.out.find("succeed 8 / failed 0"), std::string::npos) << run.out;
  const std::size_t told = run.out.find("Record not written: ");
  ASSERT_NE(told, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("verdict: no room for the verdict", told), std::string::npos);
  EXPECT_NE(run.err.find("Record not written: "), std::string::npos) << "and on standard error";
  // The first report must come before the completion line.
  EXPECT_LT(told, run.out.find("All threads completed")) << "told before the completion";
}

TEST(RecordsEndToEnd, RowsOfAKilledStationBecomeInterruptedAtItsNextStart) {
  FaultStation station;
  const std::string db = station.File("results.db");
  {
    // Declared before cli, so it is destroyed after it: the station is killed while the stalled
    // phone is still connected.
    std::unique_ptr<ChildProcess> phone;  // outlives the station: the station dies first
    ChildProcess cli({CLI_PATH, "--slots", "8", "--port", "0", "--start-at", "1", "--timeout",
                      "60000", "--bl", station.File("sboot.bin"), "--results", db},
                     station.File(""));
    ASSERT_TRUE(cli.WaitForOutput("Listening on port", kStartMs)) << cli.Err();
    const std::string out = cli.Out();
    // The port is the text between "Listening on port " (18 characters) and the next comma.
    const std::string port = out.substr(out.find("Listening on port ") + 18,
                                        out.find(',', out.find("Listening on port ")) -
                                            out.find("Listening on port ") - 18);
    // This phone stalls after one packet, so its device's run starts and never ends.
    phone = std::make_unique<ChildProcess>(
        station.PhoneArgv(0, port, {"--stall-after-packets", "1"}));
    ASSERT_TRUE(cli.WaitForOutput("Firmware update start..", kRunMs)) << cli.Out();
    // The open row is written by the writer thread; wait until it is durable.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 20 ms for up to 30 s, until another connection can see the open row.
    while (SqliteRecords(db).empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(SqliteRecords(db).size(), 1u);
    EXPECT_EQ(SqliteRecords(db)[0].verdict, Verdict::kOpen);
  }  // the station is killed (SIGKILL) here

  // The next station start, with no phones, closes the killed station's row as INTERRUPTED and
  // reports how many it closed.
  ChildProcess next({CLI_PATH, "--device-info", "--port", "0", "--max-wait", "1", "--results",
                     db});
  EXPECT_EQ(next.Wait(kRunMs), 1);
  EXPECT_NE(next.Out().find("1 record(s) of a run that never ended closed as INTERRUPTED"),
            std::string::npos)
      << next.Out();
  const std::vector<DeviceRecord> rows = SqliteRecords(db);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].verdict, Verdict::kInterrupted);
  EXPECT_EQ(rows[0].deviceId, FaultStation::kFirstId);
  EXPECT_EQ(rows[0].failText, records::kInterruptedText);
}

}  // namespace
}  // namespace kivo::test
