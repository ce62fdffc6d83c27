// netkivo3-cli with simulated phones and the simulated indicator controller, all as
// real processes: the lamps the controller is told to show for a download run in
// which three phones pass (one of them refuses the reboot after every byte went
// through) and two fail (one hangs up inside an image, one answers the handshake
// wrongly). Every device gets exactly one verdict lamp.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "cli/ChildProcess.h"
#include "indicator/CComm.h"
#include "indicator/CThreadMdlControl.h"
#include "indicator/IndicatorFrame.h"

namespace kivo::test {
namespace {

constexpr unsigned kStartMs = 10000;
constexpr unsigned kRunMs = 120000;
const char kProbeLine[] = ":S1VER? EA";

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool LogEndsWith(const std::string& path, const std::string& line, unsigned ms) {
  for (unsigned i = 0; i < ms; ++i) {
    std::vector<std::string> lines = Lines(path);
    if (!lines.empty() && lines.back() == line) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void WriteImage(const std::string& path, std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) >> 3);
  std::ofstream(path, std::ios::binary) << bytes;
}

// The lamp commands of one position, in order: "ADST", "ADOK", "ADNG".
std::map<char, std::vector<std::string>> ByPosition(const std::vector<std::string>& frames) {
  std::map<char, std::vector<std::string>> positions;
  for (const std::string& frame : frames) positions[frame[2]].push_back(frame.substr(3, 4));
  return positions;
}

TEST(IndicatorEndToEnd, DownloadRunLightsStartedPassedAndFailed) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string log = dir.File("frames.log");
  ChildProcess controller({KIVO_INDICATOR_SIM, "--log", log});
  ASSERT_TRUE(controller.WaitForOutput("\n", kStartMs)) << controller.Err();
  const std::string pty = controller.Out().substr(0, controller.Out().find('\n'));

  WriteImage(dir.File("boot.img"), 100000, 1);
  WriteImage(dir.File("system.img"), 70000, 2);
  ASSERT_EQ(std::system(("cd '" + dir.File("") + "' && tar -cf ap.tar boot.img system.img")
                            .c_str()),
            0);
  std::ofstream(dir.File("NetKivo3.ini"))
      << "[Option]\nTitle=Lamps\nMultiPort=ON\nTcpPort=0\nIndicatorPort=" << pty
      << "\n[APOption]\nAutoReboot=1\n";

  ChildProcess cli({CLI_PATH, "--ap", "ap.tar", "--start-at", "5"}, dir.File(""));
  ASSERT_TRUE(cli.WaitForOutput("Listening on port ", kStartMs)) << cli.Err();
  const std::string out = cli.Out();
  const std::size_t at = out.find("Listening on port ") + 18;
  const std::string port = out.substr(at, out.find_first_not_of("0123456789", at) - at);

  // One phone after the other, so that they take slots 0 to 4.
  const std::vector<std::vector<std::string>> faults = {
      {}, {}, {"--drop-after-bytes", "50000"}, {"--handshake-reply", "veka"},
      {"--reject", "103/1:-1:-4"}};
  std::vector<std::unique_ptr<ChildProcess>> phones;
  for (int i = 1; i <= 5; ++i) {
    const std::string source = "127.0.0.1" + std::to_string(i);
    std::vector<std::string> argv = {PHONE_PATH,  "--port",      port, "--source", source,
                                     "--partition", "BOOT:boot.img:2", "--partition",
                                     "SYSTEM:system.img:2", "--timeout", "30000"};
    argv.insert(argv.end(), faults[i - 1].begin(), faults[i - 1].end());
    phones.push_back(std::make_unique<ChildProcess>(argv));
    ASSERT_TRUE(cli.WaitForOutput("<ID:" + std::to_string(i - 1) + "/01" + std::to_string(i) +
                                      "> " + source + "\n",
                                  kStartMs))
        << cli.Out() << cli.Err();
  }
  ASSERT_EQ(cli.Wait(kRunMs), 1) << cli.Out() << cli.Err();
  EXPECT_NE(cli.Out().find("(succeed 3 / failed 2)"), std::string::npos) << cli.Out();

  // The station has closed the port. A probe written now reaches the controller after
  // every frame the station sent, so its line marks the end of the log.
  {
    CComm port;
    ASSERT_TRUE(port.Open(pty, CThreadMdlControl::kBaud));
    const IndicatorFrame marker = IndicatorProbeFrame();
    ASSERT_EQ(port.Write(marker.data(), marker.size()), marker.size());
  }
  ASSERT_TRUE(LogEndsWith(log, kProbeLine, kRunMs));
  std::vector<std::string> frames = Lines(log);
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames.front(), kProbeLine) << "the station probes when it starts";
  frames.erase(frames.begin());
  frames.pop_back();
  for (const std::string& frame : frames) {
    EXPECT_EQ(frame.find("bad-checksum"), std::string::npos) << frame;
  }

  // Each device: started (once per start report), then exactly one verdict, last.
  std::map<char, std::vector<std::string>> positions = ByPosition(frames);
  ASSERT_EQ(positions.size(), 5u) << ::testing::PrintToString(frames);
  const std::map<char, std::string> verdicts = {
      {'1', "ADOK"}, {'2', "ADOK"}, {'3', "ADNG"}, {'4', "ADNG"}, {'5', "ADOK"}};
  for (const auto& [position, verdict] : verdicts) {
    SCOPED_TRACE(position);
    const std::vector<std::string>& lamps = positions[position];
    ASSERT_FALSE(lamps.empty());
    EXPECT_EQ(lamps.back(), verdict) << ::testing::PrintToString(lamps);
    for (std::size_t i = 0; i + 1 < lamps.size(); ++i) EXPECT_EQ(lamps[i], "ADST");
  }
  // The wrong handshake ends the run before the download starts.
  EXPECT_EQ(positions['4'], std::vector<std::string>{"ADNG"});
}

}  // namespace
}  // namespace kivo::test
