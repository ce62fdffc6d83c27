// The event stream of whole console runs with eight simulated phones, on standard
// output and into a file, read back by Python's json module (check_events.py).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "cli/ChildProcess.h"
#include "faults/FaultStation.h"

namespace kivo::test {
namespace {

// Upper bound in milliseconds on how long the checker, and the console run in the first test, may
// take before Wait gives up on them.
constexpr unsigned kCheckMs = 60000;

// check_events.py's verdict over file; its report on failure.
int Check(const std::string& file, int devices, int failed, std::string* report) {
  // The checker gets the event file, the number of devices and the number expected to fail, and
  // reports its verdict through its exit code.
  ChildProcess check({"/usr/bin/python3", CHECK_EVENTS, file, std::to_string(devices),
                      std::to_string(failed)});
  const int code = check.Wait(kCheckMs);
  *report = check.Out() + check.Err();
  return code;
}

TEST(EventsEndToEnd, StandardOutputCarriesTheEventsAndTheLogGoesToStandardError) {
  FaultStation station;
  // "--port 0" leaves the port to the system, so the test reads it back from the log; "--events -"
  // puts the event stream on standard output, which the test later saves as the file to check.
  std::vector<std::string> argv = {CLI_PATH,  "--slots",   "8",      "--port",
                                   "0",       "--timeout", "20000",  "--factory-reset-time",
                                   "0",       "--events",  "-",      "--results",
                                   "off"};
  for (const std::string& arg : station.FlashEverything()) argv.push_back(arg);
  ChildProcess cli(argv, station.File(""));
  // The log, the listening line included, is on standard error now.
  const std::string marker = "Listening on port ";
  // Standard error is polled every 20 ms for up to 30 s until the listening line shows up; if it
  // never does, the assertion below prints the whole log.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (cli.Err().find(marker) == std::string::npos && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string err = cli.Err();
  const std::size_t at = err.find(marker);
  ASSERT_NE(at, std::string::npos) << err;
  // The port is the text between the marker and the next comma: "Listening on port 40123, ..."
  // yields "40123".
  const std::string port = err.substr(at + marker.size(), err.find(',', at) - at - marker.size());
  std::vector<std::unique_ptr<ChildProcess>> phones;
  for (int i = 0; i < 8; ++i) {
    // Phone 4 hangs up during the partition table.
    phones.push_back(std::make_unique<ChildProcess>(station.PhoneArgv(
        i, port, i == 4 ? std::vector<std::string>{"--drop-after-bytes", "1"}
                        : std::vector<std::string>{})));
  }
  // Exit code 1 is expected because phone 4 fails, which the counts line checks as seven passes
  // and one failure.
  ASSERT_EQ(cli.Wait(kCheckMs), 1) << cli.Err();
  EXPECT_NE(cli.Err().find("<OSM> All threads completed. (succeed 7 / failed 1)"),
            std::string::npos);
  EXPECT_EQ(cli.Out().find("<OSM>"), std::string::npos) << "no log line among the events";
  const std::string file = station.File("events.jsonl");
  // The captured standard output becomes the event file, so the checker reads exactly the stream
  // the console wrote.
  std::ofstream(file) << cli.Out();
  std::string report;
  EXPECT_EQ(Check(file, 8, 1, &report), 0) << report;
}

TEST(EventsEndToEnd, AFileTakesTheEventsBesideTheUsualConsole) {
  FaultStation station;
  const std::string file = station.File("events.jsonl");
  std::vector<std::string> args = station.FlashEverything();
  args.insert(args.end(), {"--events", file, "--results", station.File("results.db")});
  // Eight empty argument lists make eight honest phones, so the run must exit 0 and the checker
  // expects no failures.
  const StationRun run = station.Run(args, std::vector<std::vector<std::string>>(8));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("<OSM> All threads completed. (succeed 8 / failed 0)"),
            std::string::npos);
  std::string report;
  EXPECT_EQ(Check(file, 8, 0, &report), 0) << report;
}

}  // namespace
}  // namespace kivo::test
