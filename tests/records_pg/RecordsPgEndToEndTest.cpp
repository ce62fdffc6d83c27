// Whole console runs with eight simulated phones and a factory database: the records
// arrive in both databases, exactly once when the server was stopped and started
// again, and the rows of a station that was killed reach the server as INTERRUPTED.
// The password never shows in the station's output.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "cli/ChildProcess.h"
#include "faults/FaultStation.h"
#include "records/PgStore.h"
#include "records/RecordJson.h"
#include "records/SqliteRecords.h"
#include "records/SqliteStore.h"
#include "records_pg/PgServer.h"

namespace kivo::test {
namespace {

using records::DeviceRecord;
using records::Verdict;

constexpr unsigned kStartMs = 20000;
constexpr unsigned kRunMs = 180000;

std::map<std::string, std::string> ById(const std::vector<DeviceRecord>& rows) {
  std::map<std::string, std::string> byId;
  for (const DeviceRecord& r : rows) byId[r.recordId] = records::RecordToJson(r).dump();
  return byId;
}

std::string PortOf(const std::string& out) {
  const std::string marker = "Listening on port ";
  const std::size_t at = out.find(marker);
  if (at == std::string::npos) return {};
  return out.substr(at + marker.size(), out.find(',', at) - at - marker.size());
}

// Each test keeps the station's journal (the default SQLite file) in its own folder.
class RecordsPgEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Ready()) << server.Why();
    setenv("XDG_STATE_HOME", station.File("state").c_str(), 1);
  }
  std::string Journal() const { return station.File("state/netkivo3/results.db"); }

  std::vector<std::string> StationArgv(std::vector<std::string> extra) const {
    std::vector<std::string> argv = {CLI_PATH, "--slots", "8", "--port", "0", "--packet-size",
                                     "4096", "--factory-reset-time", "0", "--results",
                                     server.Url()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }

  PgServer server;
  FaultStation station;
};

TEST_F(RecordsPgEndToEnd, RecordsOfEightPhonesArriveInBothDatabases) {
  std::vector<std::string> args = station.FlashEverything();
  args.insert(args.end(), {"--results", server.Url(), "--operator", "lee"});
  const StationRun run = station.Run(args, std::vector<std::vector<std::string>>(8));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ((run.out + run.err).find(PgServer::kPassword), std::string::npos);
  EXPECT_NE(run.out.find("factory database postgresql://postgres:***@"), std::string::npos)
      << run.out;

  const auto journal = SqliteRecords(Journal());
  const auto server_rows = ServerRecords(server);
  ASSERT_EQ(journal.size(), 8u);
  EXPECT_EQ(ById(server_rows), ById(journal)) << "the same records, field for field";
  for (const DeviceRecord& r : server_rows) {
    EXPECT_EQ(r.verdict, Verdict::kPass);
    EXPECT_EQ(r.operatorName, "lee");
    EXPECT_EQ(r.files.size(), 3u);
  }

  // The results tool reads the server as it reads the file.
  ChildProcess tool({RESULTS_PATH, "--db", server.Url(), "list", "--verdict", "PASS"});
  ASSERT_EQ(tool.Wait(kStartMs), 0) << tool.Err();
  for (const DeviceRecord& r : journal) {
    EXPECT_NE(tool.Out().find(r.recordId.substr(0, 12)), std::string::npos);
  }
}

TEST_F(RecordsPgEndToEnd, ServerStoppedDuringARunGetsEveryRecordOnceWhenItIsBack) {
  ChildProcess cli(StationArgv({"--start-at", "8", "--timeout", "20000", "--bl",
                                station.File("sboot.bin"), "--ap", station.File("AP.tar")}),
                   station.File(""));
  ASSERT_TRUE(cli.WaitForOutput("Listening on port", kStartMs)) << cli.Err();
  ASSERT_TRUE(server.Stop());
  std::vector<std::unique_ptr<ChildProcess>> phones;
  for (int i = 0; i < 8; ++i) {
    phones.push_back(std::make_unique<ChildProcess>(station.PhoneArgv(i, PortOf(cli.Out()), {})));
  }
  ASSERT_TRUE(cli.WaitForOutput("All threads completed. (succeed 8 / failed 0)", kRunMs))
      << cli.Out();
  // The station tells what waits, and waits for the server a while before it ends.
  ASSERT_TRUE(cli.WaitForOutput("8 record(s) waiting for the factory database", kRunMs))
      << cli.Out();
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(cli.Wait(kRunMs), 0) << cli.Out() << cli.Err();
  EXPECT_NE(cli.Out().find("reached again"), std::string::npos) << cli.Out();
  EXPECT_EQ((cli.Out() + cli.Err()).find(PgServer::kPassword), std::string::npos);
  const auto server_rows = ServerRecords(server);
  EXPECT_EQ(server_rows.size(), 8u);
  EXPECT_EQ(ById(server_rows), ById(SqliteRecords(Journal())));
}

TEST_F(RecordsPgEndToEnd, RowsOfAKilledStationReachTheServerAsInterrupted) {
  {
    std::unique_ptr<ChildProcess> phone;  // outlives the station: the station dies first
    ChildProcess cli(StationArgv({"--start-at", "1", "--timeout", "60000", "--bl",
                                  station.File("sboot.bin")}),
                     station.File(""));
    ASSERT_TRUE(cli.WaitForOutput("Listening on port", kStartMs)) << cli.Err();
    phone = std::make_unique<ChildProcess>(
        station.PhoneArgv(0, PortOf(cli.Out()), {"--stall-after-packets", "1"}));
    ASSERT_TRUE(cli.WaitForOutput("Firmware update start..", kRunMs)) << cli.Out();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (SqliteRecords(Journal()).empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(SqliteRecords(Journal()).size(), 1u);
  }  // SIGKILL
  EXPECT_TRUE(ServerRecords(server).empty()) << "an open row is not forwarded";

  ChildProcess next(StationArgv({"--device-info", "--max-wait", "1"}), station.File(""));
  EXPECT_EQ(next.Wait(kRunMs), 1) << "no device was served";
  EXPECT_NE(next.Out().find("1 record(s) of a run that never ended closed as INTERRUPTED"),
            std::string::npos)
      << next.Out();
  const auto rows = ServerRecords(server);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].verdict, Verdict::kInterrupted);
  EXPECT_EQ(rows[0].deviceId, FaultStation::kFirstId);
}

}  // namespace
}  // namespace kivo::test
