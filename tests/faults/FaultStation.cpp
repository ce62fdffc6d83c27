/*
 * Builds the bench the fault tests drive: a temporary directory with pattern images, a tar of two
 * of them, an SMD container, an image followed by its md5sum line, and a partition table written
 * by the phone program. Run starts the console program there, reads its port from the "Listening
 * on port" line, starts one phone process per argument list and gathers exit codes, elapsed time
 * and output into a StationRun. StationRun parses that output per phone by the tag "/0<id>> ",
 * where the id is kFirstId plus the phone's index. StoredAll and StoredLarge compare what a phone
 * wrote into its own output directory with the source files.
 */
#include "faults/FaultStation.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "cli/ChildProcess.h"

namespace kivo::test {
namespace {

// Limit for the listening line in Run, and for the table-writing phone run in the constructor.
constexpr unsigned kListenMs = 20000;
constexpr unsigned kRunLimitMs = 180000;  // a hung run is killed after this

// Partitions of every phone, NAME:FILE:DEVTYPE. The system image has device type 7
// (1 MiB transfer unit), so it goes as two blocks.
const char* const kPartitions[] = {"SBOOT:sboot.bin:2", "BOOT:boot.img:2",
                                   "SYSTEM:system.img:7", "MODEM:modem.bin:2",
                                   "LARGE:large.bin:2"};
// A source image that StoredAll compares byte for byte; the partition names match kPartitions,
// while LARGE is left out here and checked by StoredLarge.
struct Image {
  const char* partition;
  const char* file;
  std::uint64_t size;
};
// SYSTEM is 1048576 + 5000 = 1053576 bytes, just past one 1 MiB unit, which is what makes it two
// blocks.
const Image kImages[] = {{"SBOOT", "sboot.bin", 9000},
                         {"BOOT", "boot.img", 20000},
                         {"SYSTEM", "system.img", (1u << 20) + 5000},
                         {"MODEM", "modem.bin", 30000}};
constexpr std::uint64_t kSmdSize = 300000;
constexpr std::uint64_t kLargeSize = 9000000;

std::vector<std::string> PartitionArgs() {
  std::vector<std::string> args;
  for (const char* p : kPartitions) {
    args.push_back("--partition");
    args.push_back(p);
  }
  return args;
}

// Returns -1 when the marker is missing; atoi stops at the first non-digit, such as the comma
// after the port.
int PortOf(const std::string& out) {
  const std::string marker = "Listening on port ";
  const std::size_t at = out.find(marker);
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + marker.size());
}

}  // namespace

// Keeps only lines that start with "<ID:" and contain the phone's tag, and returns the text after
// the tag; for id 12 the tag is "/012> ". A last line without a newline is still read.
std::vector<std::string> StationRun::DeviceLines(int phone) const {
  const std::string id = "/0" + std::to_string(FaultStation::kFirstId + phone) + "> ";
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    const std::size_t mark = line.find(id);
    if (line.rfind("<ID:", 0) == 0 && mark != std::string::npos) {
      lines.push_back(line.substr(mark + id.size()));
    }
    at = end + 1;
  }
  return lines;
}

int StationRun::SlotOf(int phone) const {
  const std::string id = "/0" + std::to_string(FaultStation::kFirstId + phone) + "> ";
  for (std::size_t at = out.find(id); at != std::string::npos; at = out.find(id, at + 1)) {
    const std::size_t start = out.rfind('\n', at) + 1;  // npos + 1 is 0
    // The slot is the number right after "<ID:" on the first tagged line that starts that way; tag
    // matches inside other lines are skipped.
    if (out.compare(start, 4, "<ID:") == 0) return std::atoi(out.c_str() + start + 4);
  }
  return -1;
}

// Verdict lines read "result slot <slot> device <id> <verdict>"; only the verdict text up to the
// newline is kept.
std::vector<std::string> StationRun::Verdicts(int phone) const {
  const std::string prefix = "result slot " + std::to_string(SlotOf(phone)) + " device " +
                             std::to_string(FaultStation::kFirstId + phone) + " ";
  std::vector<std::string> verdicts;
  for (std::size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1)) {
    // Skips matches that do not begin a line.
    if (at != 0 && out[at - 1] != '\n') continue;
    const std::size_t begin = at + prefix.size();
    verdicts.push_back(out.substr(begin, out.find('\n', begin) - begin));
  }
  return verdicts;
}

bool StationRun::Passed(int phone) const {
  // A batch run's pass report carries the remaining count; a line's keeps the text
  // of the session's last step.
  const char* passText = line ? "Completed.." : "Remain Port";
  for (const std::string& text : DeviceLines(phone)) {
    // One device line that begins with the pass text is enough.
    if (text.rfind(passText, 0) == 0) return true;
  }
  return false;
}

// Seeds 1 to 4 give each image its own pattern, and 9 and 10 the container and the large file. If
// tar or the md5 step fails, the constructor returns early and station.pit is never written.
FaultStation::FaultStation() {
  std::uint32_t seed = 1;
  for (const Image& image : kImages) WritePatternFile(m_dir.Path(image.file), image.size, seed++);
  WritePatternFile(m_dir.Path("container.smd"), kSmdSize, 9);
  WritePatternFile(m_dir.Path("large.bin"), kLargeSize, 10);
  const std::string tar = "cd '" + m_dir.Path("") + "' && tar -cf AP.tar boot.img system.img";
  if (std::system(tar.c_str()) != 0) return;
  // md5sum's line after the image, as a single image with MD5 trailer carries it.
  const std::string md5 = "cd '" + m_dir.Path("") +
                          "' && cp container.smd single.bin && md5sum single.bin > single.line && "
                          "cat single.bin single.line > single.bin.md5";
  if (std::system(md5.c_str()) != 0) return;
  std::vector<std::string> argv = {PHONE_PATH};
  for (const std::string& arg : PartitionArgs()) argv.push_back(arg);
  argv.push_back("--write-pit");
  argv.push_back(m_dir.Path("station.pit"));
  // Given the same partitions and --write-pit, the phone program writes station.pit, which
  // FlashEverything passes as --pit; its exit code is not checked.
  ChildProcess(argv).Wait(kListenMs);
}

std::vector<std::string> FaultStation::FlashEverything() const {
  return {"--bl",         m_dir.Path("sboot.bin"), "--ap",         m_dir.Path("AP.tar"),
          "--cp",         m_dir.Path("modem.bin"), "--pit",        m_dir.Path("station.pit"),
          "--repartition", "--flash-lock",         "--nand-erase", "--t-flash",
          "--rtn-for-sprint", "--auto-reboot"};
}

std::vector<std::string> FaultStation::FlashSmd() const {
  return {"--ap", m_dir.Path("container.smd"), "--auto-reboot"};
}

std::vector<std::string> FaultStation::FlashLargePackets() const {
  // A whole packet must go within one time-out, also under a sanitizer.
  return {"--bl",    m_dir.Path("large.bin"), "--packet-size", std::to_string(8u << 20),
          "--timeout", "20000"};
}

std::vector<std::string> FaultStation::FlashSingleImageWithMd5() const {
  return {"--ap", m_dir.Path("single.bin.md5"), "--auto-reboot"};
}

// The ini lands in the directory Run starts the station in, so every later run uses this indicator
// port.
void FaultStation::UseIndicator(const std::string& pty) const {
  std::ofstream(m_dir.Path("NetKivo3.ini"))
      << "[Option]\nTitle=Faults\nMultiPort=ON\nIndicatorPort=" << pty << "\n";
}

bool FaultStation::StoredLarge(int phone) const {
  const auto stored = ReadBytes(OutDir(phone) + "/LARGE");
  return !stored.empty() && stored == ReadBytes(m_dir.Path("large.bin"));
}

std::string FaultStation::OutDir(int phone) const {
  return m_dir.Path("out" + std::to_string(phone));
}

std::vector<std::string> FaultStation::PhoneArgv(int phone, const std::string& port,
                                                const std::vector<std::string>& extra) const {
  // Clearing the output directory on each call keeps a previous run's files from letting StoredAll
  // pass.
  std::filesystem::remove_all(OutDir(phone));
  std::filesystem::create_directories(OutDir(phone));
  // The source address uses the same kFirstId + phone number as the tag StationRun searches for.
  std::vector<std::string> argv = {PHONE_PATH, "--port", port, "--source",
                                   "127.0.0." + std::to_string(kFirstId + phone), "--timeout",
                                   "60000"};
  // A phone that only checks sizes stores nothing.
  if (std::find(extra.begin(), extra.end(), "--discard") == extra.end()) {
    argv.push_back("--out");
    argv.push_back(OutDir(phone));
  }
  for (const std::string& arg : PartitionArgs()) argv.push_back(arg);
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

StationRun FaultStation::Run(const std::vector<std::string>& stationArgs,
                             const std::vector<std::vector<std::string>>& phoneArgs) const {
  const int phones = static_cast<int>(phoneArgs.size());
  // A line has no count to start at: it runs until the test's Ctrl+C.
  const bool line = std::find(stationArgs.begin(), stationArgs.end(), "--line") != stationArgs.end();
  std::vector<std::string> argv = {CLI_PATH,      "--slots",
                                   "8",           "--port",
                                   "0",           "--timeout",
                                   std::to_string(kTimeoutMs), "--packet-size",
                                   "4096",        "--reset-time",
                                   "--factory-reset-time", "0"};
  // Batch runs pass the phone count as --start-at; line runs leave it out.
  if (!line) {
    argv.push_back("--start-at");
    argv.push_back(std::to_string(phones));
  }
  argv.insert(argv.end(), stationArgs.begin(), stationArgs.end());
  StationRun run;
  run.line = line;
  ChildProcess station(argv, m_dir.Path(""));
  // Without a listening line, only err is filled and phoneExits stays empty, which RunCases
  // reports as a station that did not listen.
  if (!station.WaitForOutput("Listening on port", kListenMs)) {
    run.err = station.Err();
    return run;
  }
  const std::string port = std::to_string(PortOf(station.Out()));
  // Timing starts once the station listens, so elapsedMs leaves out its start-up.
  const auto begin = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<ChildProcess>> started;
  for (int i = 0; i < phones; ++i) {
    started.push_back(std::make_unique<ChildProcess>(PhoneArgv(i, port, phoneArgs[i])));
  }
  // In line mode every phone is awaited first and SIGINT then ends the station; in batch mode the
  // station ends by itself and the phones are reaped afterwards.
  if (line) {
    for (auto& phone : started) run.phoneExits.push_back(phone->Wait(kRunLimitMs));
    station.Signal(SIGINT);
  }
  run.exitCode = station.Wait(kRunLimitMs);
  run.elapsedMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - begin)
                                        .count());
  if (!line) {
    for (auto& phone : started) run.phoneExits.push_back(phone->Wait(kRunLimitMs));
  }
  run.out = station.Out();
  run.err = station.Err();
  return run;
}

bool FaultStation::StoredAll(int phone, bool smd) const {
  // single.bin is a copy of container.smd, so this comparison also covers the single image with
  // its MD5 trailer.
  if (smd) {
    const auto stored = ReadBytes(OutDir(phone) + "/smd");
    return !stored.empty() && stored == ReadBytes(m_dir.Path("container.smd"));
  }
  for (const Image& image : kImages) {
    const auto stored = ReadBytes(OutDir(phone) + "/" + image.partition);
    // An empty or missing stored file counts as a failure, even against an empty source.
    if (stored.empty() || stored != ReadBytes(m_dir.Path(image.file))) return false;
  }
  return true;
}

}  // namespace kivo::test
