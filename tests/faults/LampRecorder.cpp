/*
 * Starts the simulated indicator controller as a child process on a pseudo-terminal and reads
 * back, from the log file it writes, the lamp frames the station sent during one run. The
 * constructor learns the terminal's path from the controller's first output line, and an empty
 * path leaves Ok() false. A caller takes Mark() before the run and calls CommandsSince() after the
 * station has ended. CommandsSince() writes its own marker frame to the terminal and waits for it
 * to appear in the log, so every earlier frame is known to be in the file before the log is split
 * by position.
 */
#include "faults/LampRecorder.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "indicator/CComm.h"
#include "indicator/CThreadMdlControl.h"

namespace kivo::test {
namespace {

constexpr unsigned kStartMs = 10000;
constexpr unsigned kSettleMs = 60000;
const char kProbeLine[] = ":S1VER? EA";

std::string LogPath() {
  // mkstemp creates the file and fills in the X's, so the controller gets a unique log path; on
  // failure the empty result leaves the recorder not Ok.
  char pattern[] = "/tmp/netkivo3-lamps-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) return {};
  close(fd);
  return pattern;
}

}  // namespace

LampRecorder::LampRecorder() : m_log(LogPath()) {
  if (m_log.empty()) return;
  m_controller = std::make_unique<ChildProcess>(
      std::vector<std::string>{INDICATOR_SIM_PATH, "--log", m_log});
  // The controller's first output line is the terminal path; without it within kStartMs, m_pty
  // stays empty.
  if (!m_controller->WaitForOutput("\n", kStartMs)) return;
  const std::string out = m_controller->Out();
  m_pty = out.substr(0, out.find('\n'));
}

LampRecorder::~LampRecorder() {
  // Ends the controller before its log is unlinked, so nothing is still writing the file.
  m_controller.reset();
  if (!m_log.empty()) unlink(m_log.c_str());
}

std::vector<std::string> LampRecorder::Lines() const {
  std::vector<std::string> lines;
  std::ifstream in(m_log);
  // Re-reads the whole log on every call; Mark is just the current line count.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t LampRecorder::Mark() const { return Lines().size(); }

bool LampRecorder::CommandsSince(std::size_t mark,
                                 std::map<char, std::vector<std::string>>* byPosition) const {
  // A marker frame written now reaches the controller after every frame of the
  // station, which has ended: its line closes the run's part of the log.
  static int serial = 0;
  char marker[9];
  // Seven characters, ":M" and five digits, e.g. ":M00001"; the modulo keeps the counter at five
  // digits, and the NUL at index 7 is then overwritten by the checksum.
  std::snprintf(marker, sizeof marker, ":M%05d", ++serial % 100000);
  unsigned sum = 0;
  // Checksum byte is the low 8 bits of the sum of the seven characters: for ":M00001",
  // 58+77+4*48+49 = 376, so byte 120.
  for (int i = 0; i < 7; ++i) sum += static_cast<unsigned char>(marker[i]);
  marker[7] = static_cast<char>(sum & 0xFF);
  {
    CComm port;
    if (!port.Open(m_pty, CThreadMdlControl::kBaud)) return false;
    if (port.Write(marker, 8) != 8) return false;
  }
  const std::string markerText(marker, 7);
  std::vector<std::string> lines;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleMs);
  for (;;) {
    lines = Lines();
    // Settled only when the last line starts with this call's marker text, so an older marker
    // cannot end the wait.
    if (lines.size() > mark && lines.back().rfind(markerText, 0) == 0) break;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  byPosition->clear();
  // Stops before the last line, leaving out the marker itself.
  for (std::size_t i = mark; i + 1 < lines.size(); ++i) {
    const std::string& frame = lines[i];
    if (frame == kProbeLine) continue;  // the station's probe at start-up
    // Any other line that is not a position frame makes the whole result false instead of being
    // skipped.
    if (frame.size() < 7 || frame.rfind(":S", 0) != 0) return false;
    (*byPosition)[frame[2]].push_back(frame.substr(3, 4));
  }
  return true;
}

}  // namespace kivo::test
