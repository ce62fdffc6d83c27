// netkivo3-cli against netkivo3-phone processes on loopback: the log lines, the
// counts and the exit code of whole runs, and the command line's own errors.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli/ChildProcess.h"

namespace kivo::test {
namespace {

// kStartMs bounds start-up and early exits; kRunMs bounds whole runs.
constexpr unsigned kStartMs = 10000;
constexpr unsigned kRunMs = 60000;

// A scratch folder, removed with the object.
struct TempDir {
  // mkdtemp replaces the XXXXXX in the local array and creates the folder; path keeps a copy of
  // the name.
  TempDir() {
    char pattern[] = "/tmp/netkivo3-cli-test-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string path;
};

// atoi stops at the first non-digit, so "Listening on port 41234\n" gives 41234. The result is -1
// before that line is printed.
int PortOf(const ChildProcess& cli) {
  const std::string out = cli.Out();
  const std::string marker = "Listening on port ";
  const std::size_t at = out.find(marker);
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + marker.size());
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // Searching again from at + 1 lets matches overlap: "aa" is found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Starts one phone per source address against the station's port.
std::vector<std::unique_ptr<ChildProcess>> StartPhones(
    int port, int count, const std::vector<std::string>& extraForFirst = {}) {
  std::vector<std::unique_ptr<ChildProcess>> phones;
  for (int i = 1; i <= count; ++i) {
    std::vector<std::string> argv = {PHONE_PATH, "--port", std::to_string(port), "--source",
                                     "127.0.0.1" + std::to_string(i), "--model",
                                     "SM-T10" + std::to_string(i), "--serial",
                                     "R58N0" + std::to_string(i), "--timeout", "30000"};
    if (i == 1) argv.insert(argv.end(), extraForFirst.begin(), extraForFirst.end());
    phones.push_back(std::make_unique<ChildProcess>(argv));
  }
  return phones;
}

// Eight slots and the port from the station's ini file; the command line asks for
// a device-information run only.
TEST(CliEndToEnd, EightPhonesGiveTheirInformationAndAllPass) {
  TempDir dir;
  // With TcpPort=0 the station listens on a free port, which PortOf reads back. The station runs
  // in this folder, so it finds this ini file.
  std::ofstream(dir.path + "/NetKivo3.ini")
      << "[Option]\nTitle=Test station\nMultiPort=ON\nTcpPort=0\n[APOption]\nAutoReboot=0\n";
  ChildProcess cli({CLI_PATH, "--device-info"}, dir.path);
  ASSERT_TRUE(cli.WaitForOutput("Listening on port", kStartMs)) << cli.Err();
  // The phones start only after the listening line, so they have a port to connect to.
  auto phones = StartPhones(PortOf(cli), 8);

  ASSERT_EQ(cli.Wait(kRunMs), 0) << cli.Out() << cli.Err();
  const std::string out = cli.Out();
  for (int i = 1; i <= 8; ++i) {
    // Slot i's lines start with "/01", then i, then "> ", for example "/013> " for i = 3.
    const std::string id = "/01" + std::to_string(i) + "> ";
    EXPECT_EQ(Count(out, id + "127.0.0.1" + std::to_string(i) + "\n"), 1);
    EXPECT_EQ(Count(out, id + "MODEL NAME : SM-T10" + std::to_string(i) + "\n"), 1);
    EXPECT_EQ(Count(out, id + "SERIAL : R58N0" + std::to_string(i) + "\n"), 1);
    EXPECT_EQ(Count(out, id + "Removed!!\n"), 1);
    // Across the loop, the counts 0 through 7 after "Remain Port" must each appear exactly once.
    EXPECT_EQ(Count(out, "Remain Port ....  " + std::to_string(i - 1) + " \n"), 1);
  }
  EXPECT_EQ(Count(out, " PASS\n"), 8) << "one verdict line per device";
  EXPECT_NE(out.find("<OSM> All threads completed. (succeed 8 / failed 0)\n"), std::string::npos);
  EXPECT_EQ(cli.Err(), "") << "the ini file was found, so nothing is warned about";
  for (auto& phone : phones) EXPECT_EQ(phone->Wait(kRunMs), 0);
}

TEST(CliEndToEnd, APhoneWithAWrongHandshakeCountsAsFailed) {
  // No ini file is written and no cwd is given, so the station runs in the test's own folder; the
  // check at the end expects a warning naming the ini file.
  ChildProcess cli({CLI_PATH, "--slots", "8", "--port", "0", "--device-info",
                    "--no-auto-reboot"});
  ASSERT_TRUE(cli.WaitForOutput("Listening on port", kStartMs)) << cli.Err();
  // The first phone answers the handshake with "veka", which differs in case from "VEKA".
  auto phones = StartPhones(PortOf(cli), 8, {"--handshake-reply", "veka"});

  // A single failed device makes the whole run exit 1.
  ASSERT_EQ(cli.Wait(kRunMs), 1) << cli.Out() << cli.Err();
  const std::string out = cli.Out();
  EXPECT_NE(out.find("<OSM> All threads completed. (succeed 7 / failed 1)\n"), std::string::npos);
  EXPECT_EQ(Count(out, "MODEL NAME : "), 7);
  // The failed phone, at "/011>", never gets as far as reporting its model.
  EXPECT_EQ(Count(out, "/011> MODEL NAME"), 0);
  // The log, not a terminal: one verdict line per device, the failure with its reason.
  EXPECT_EQ(Count(out, "/011> Wrong handshake: the device answered \"veka\", not \"VEKA\".\n"),
            1);
  // Every device, failed or not, gets a result line and a "Removed!!" line.
  EXPECT_EQ(Count(out, "\nresult slot "), 8);
  EXPECT_EQ(Count(out, " PASS\n"), 7);
  EXPECT_EQ(Count(out, " device 11 FAIL: Wrong handshake: the device answered \"veka\", not "
                       "\"VEKA\".\n"),
            1);
  EXPECT_EQ(Count(out, "Removed!!"), 8);
  EXPECT_NE(cli.Err().find("NetKivo3.ini"), std::string::npos) << "no ini file: warned once";
}

TEST(CliEndToEnd, NoDeviceByTheLongestWaitRunsEmptyAndExitsOne) {
  // With no phone and --max-wait 1, the run starts after 1 second with no devices and still exits
  // 1.
  ChildProcess cli({CLI_PATH, "--port", "0", "--device-info", "--max-wait", "1"});
  ASSERT_EQ(cli.Wait(kRunMs), 1) << cli.Out() << cli.Err();
  EXPECT_NE(cli.Out().find("<OSM> Waited 1 s: starting with 0 device(s)\n"), std::string::npos);
  EXPECT_NE(cli.Out().find("<OSM> All threads completed. (succeed 0 / failed 0)\n"),
            std::string::npos);
}

TEST(CliEndToEnd, UsageAndSetupErrorsExitTwoAndSayWhy) {
  TempDir dir;
  // Only the last case runs in this folder, where the ini file sets TcpPort=1.
  std::ofstream(dir.path + "/NetKivo3.ini") << "[Option]\nTitle=T\nTcpPort=1\n";
  struct Case {
    std::vector<std::string> args;
    std::string cwd;
    std::string says;
  };
  const Case cases[] = {
      {{}, "", "No binary is selected !"},
      {{"--device-info", "--slots", "3"}, "", "--slots expects 1 or 8"},
      {{"--device-info", "--flash"}, "", "unknown option \"--flash\""},
      {{"--device-info", "--port"}, "", "--port needs N"},
      {{"--device-info", "--timeout", "12x"}, "", "--timeout expects a whole number"},
      {{"--device-info", "--packet-size", "12000"}, "", "--packet-size expects a power of two"},
      {{"--device-info", "--slots", "1", "--start-at", "2"}, "", "more than the 1 slot(s)"},
      {{"--ap", "/nonexistent/ap.tar"}, "", "cannot read the AP file"},
      {{"--device-info", "--ini", "/nonexistent/NetKivo3.ini"}, "", "cannot read the ini file"},
      {{"--device-info"}, dir.path, "TcpPort 1 opens no listening socket"},
  };
  // Each case is a fresh process that gets the program path and then its own arguments; an empty
  // cwd means the test's folder.
  for (const Case& c : cases) {
    std::vector<std::string> argv = {CLI_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildProcess cli(argv, c.cwd);
    // These errors come before any listening, so the short start-up bound is enough.
    EXPECT_EQ(cli.Wait(kStartMs), 2) << c.says;
    EXPECT_NE(cli.Err().find(c.says), std::string::npos) << cli.Err();
  }

  // A port some other socket listens on: the station's own message box, exit 2.
  ChildProcess first({CLI_PATH, "--device-info", "--port", "0"});
  ASSERT_TRUE(first.WaitForOutput("Listening on port", kStartMs));
  // The first station still holds this port until its destructor kills it, so the second one's
  // bind fails.
  ChildProcess second({CLI_PATH, "--device-info", "--port", std::to_string(PortOf(first))});
  EXPECT_EQ(second.Wait(kStartMs), 2);
  EXPECT_NE(second.Err().find("bind() 실패하였습니다."), std::string::npos) << second.Err();
}

TEST(CliEndToEnd, HelpNamesEveryOptionAndExitsZero) {
  ChildProcess cli({CLI_PATH, "--help"});
  ASSERT_EQ(cli.Wait(kStartMs), 0);
  // Each entry is searched for on its own, so the failure message names the option that is
  // missing.
  for (const char* option :
       {"--bl FILE", "--ap FILE", "--cp FILE", "--csc FILE", "--ums FILE", "--pit FILE",
        "--start-at N", "--slots 1|8", "--port N", "--timeout MS", "--packet-size BYTES",
        "--factory-reset-time S", "--repartition", "--auto-reboot", "--no-auto-reboot",
        "--reset-time", "--no-reset-time", "--flash-lock", "--nand-erase", "--t-flash",
        "--efs-clear", "--boot-update", "--device-info", "--rtn-for-sprint", "--ini PATH",
        "--max-wait S", "Exit status"}) {
    EXPECT_NE(cli.Out().find(option), std::string::npos) << option;
  }
}


// Line mode with a list of allowed peers: phones arrive at seeded random moments on
// several 127.x addresses; a phone from outside the list never takes a slot (and
// its second try is not logged again), three phones reconnect as new phones after
// their verdict, and every connection of an allowed phone gets exactly one verdict.
// Ctrl+C then stops the line with exit 0.
TEST(CliEndToEnd, LineServesEveryAllowedConnectionOnceAndRefusesOthers) {
  TempDir dir;
  std::ofstream(dir.path + "/NetKivo3.ini")
      << "[Option]\nTitle=Test station\nMultiPort=ON\nTcpPort=0\nLineMode=1\n"
         "AllowedPeers=127.0.3.0/24, 127.0.4.9\n[APOption]\nAutoReboot=0\n";
  ChildProcess cli({CLI_PATH, "--device-info", "--results", "off", "--slots", "8"}, dir.path);
  ASSERT_TRUE(cli.WaitForOutput("Listening on port", kStartMs)) << cli.Err();
  const std::string port = std::to_string(PortOf(cli));

  // The fixed seed 14 makes the arrival delays the same on every run. random() % 200000 waits
  // between 0 and 199999 microseconds before each phone.
  std::mt19937 random(14);
  std::vector<std::string> sources;
  for (int i = 1; i <= 7; ++i) sources.push_back("127.0.3." + std::to_string(i));
  sources.push_back("127.0.4.9");
  auto phone = [&](const std::string& source) {
    return std::make_unique<ChildProcess>(std::vector<std::string>{
        PHONE_PATH, "--port", port, "--source", source, "--timeout", "30000"});
  };
  std::vector<std::unique_ptr<ChildProcess>> first;
  for (const std::string& source : sources) {
    usleep(static_cast<useconds_t>(random() % 200000));
    first.push_back(phone(source));
  }
  auto outsider = phone("127.0.5.1");
  for (auto& p : first) EXPECT_EQ(p->Wait(kRunMs), 0) << p->Out() << p->Err();
  std::vector<std::unique_ptr<ChildProcess>> again;
  for (int i : {0, 3, 7}) again.push_back(phone(sources[static_cast<std::size_t>(i)]));
  for (auto& p : again) EXPECT_EQ(p->Wait(kRunMs), 0) << p->Out() << p->Err();
  // The outsider's exit code is not checked; the test only needs it to end before the log is
  // examined.
  outsider->Wait(kRunMs);
  // The temporary is destroyed at the end of this statement, after Wait has reaped it.
  phone("127.0.5.1")->Wait(kRunMs);  // refused again, within the minute: not logged again

  // In line mode the station runs until SIGINT, and it must then exit 0.
  cli.Signal(SIGINT);
  ASSERT_EQ(cli.Wait(kRunMs), 0) << cli.Out() << cli.Err();
  const std::string out = cli.Out();
  // 11 verdicts are the 8 first connections plus the 3 second ones.
  EXPECT_EQ(Count(out, " PASS"), 11) << out;
  EXPECT_EQ(Count(out, " FAIL"), 0) << out;
  // The ids with 1, 4 and 9 each need two removals, one for each of their connections.
  for (const int i : {1, 4, 9}) {
    const std::string id = "/00" + std::to_string(i) + "> ";
    EXPECT_EQ(Count(out, id + "Removed!!\n"), 2) << id;
  }
  EXPECT_EQ(Count(out, "Connection from 127.0.5.1 refused: not an allowed peer"), 1) << out;
  // An address followed by a newline is how a slot logs its peer, as in the first test, so a count
  // of 0 means the outsider never had a slot.
  EXPECT_EQ(Count(out, "127.0.5.1\n"), 0) << out;  // never in a slot
  EXPECT_EQ(Count(out, "Line stopped: 11 passed, 0 failed"), 1) << out;
}

// Bad lists and addresses are refused before the station listens.
TEST(CliEndToEnd, UnreadablePeerListsAreRefused) {
  TempDir dir;
  // Each of these values must make the station exit 2 before it opens any socket.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--allowed-peers", "10.0.0.0/33"},
        {"--allowed-peers", "10.0.0.5/24"},
        {"--allowed-peers", "10.0.0.1,,10.0.0.2"},
        {"--allowed-peers", "010.0.0.1"},
        {"--listen-address", "localhost"}}) {
    std::vector<std::string> argv = {CLI_PATH, "--device-info", "--results", "off", "--port", "0"};
    argv.insert(argv.end(), bad.begin(), bad.end());
    ChildProcess cli(argv, dir.path);
    EXPECT_EQ(cli.Wait(kRunMs), 2) << bad[1];
    EXPECT_EQ(Count(cli.Out(), "Listening on port"), 0) << bad[1];
    // substr(2) drops the leading "--", so for example "allowed-peers" must appear in stderr.
    EXPECT_NE(cli.Err().find(bad[0].substr(2)), std::string::npos) << cli.Err();
  }
}

// A listener that cannot bind says where and why after the description's text.
TEST(CliEndToEnd, BindFailureNamesAddressPortAndReason) {
  TempDir dir;
  ChildProcess cli({CLI_PATH, "--device-info", "--results", "off", "--port", "0",
                    "--listen-address", "192.0.2.1"},
                   dir.path);
  EXPECT_EQ(cli.Wait(kRunMs), 2);
  EXPECT_NE(cli.Err().find("bind() 실패하였습니다. (192.0.2.1:0: Cannot assign requested address)"),
            std::string::npos)
      << cli.Err();
}

}  // namespace
}  // namespace kivo::test
