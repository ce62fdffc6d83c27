// A simulated indicator controller on a pseudo-terminal, for tests and for trying a
// station without the hardware.
//
// It answers the version probe (":V01.00", a wrong answer, or nothing) and every
// status frame (an echo of the frame, or nothing), and records each frame it
// received as one line (see DescribeFrame). Start runs a serving thread; the other
// members may be called from any thread. Stops and closes the pty on destruction.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FrameSplitter.h"
#include "PtyPair.h"
#include "indicator/IndicatorFrame.h"

namespace kivo::sim {

enum class ProbeAnswer { kVersion, kWrong, kSilent };
enum class CommandAnswer { kEcho, kSilent };

struct SimSettings {
  ProbeAnswer probe = ProbeAnswer::kVersion;
  CommandAnswer command = CommandAnswer::kEcho;
  // A slow controller: every answer waits this long (or until EndDelays); frames
  // that arrive meanwhile wait their turn.
  std::uint32_t replyDelayMs = 0;
};

// One log line per frame: bytes 0-6 as text (other than printable ASCII as \xNN), a
// space and the checksum byte as two upper-case hex digits, plus " bad-checksum" when
// it does not match. Example: ":S3ADNG DA".
std::string DescribeFrame(const IndicatorFrame& frame);

// The replies the simulation sends.
IndicatorFrame VersionReply();  // ":V01.00" and its checksum
IndicatorFrame WrongReply();    // ":S1ERR?" and its checksum

class SimController {
 public:
  // onLine receives each frame's line on the serving thread, after the reply went out.
  using LineSink = std::function<void(const std::string& line)>;

  explicit SimController(SimSettings settings, LineSink onLine = {});
  ~SimController();

  SimController(const SimController&) = delete;
  SimController& operator=(const SimController&) = delete;

  // Creates the pty and starts serving; false with a reason in *err.
  bool Start(std::string* err);
  // Stops serving; the pty stays until destruction.
  void Stop();
  // Cuts the current reply delay short and answers without delay from now on.
  void EndDelays();

  const std::string& SlavePath() const { return m_pty.SlavePath(); }

  // The lines of the frames received so far, in order.
  std::vector<std::string> Frames() const;

  // Waits up to timeoutMs until count frames were handled and the reply to the last
  // of them, if it got one, is waiting on the slave side. Meant for a station that
  // pauses after writing its count-th frame, before it reads the reply.
  bool WaitAnswered(std::size_t count, std::uint32_t timeoutMs);

 private:
  void Serve();
  void Handle(const IndicatorFrame& frame);

  const SimSettings m_settings;
  const LineSink m_onLine;
  PtyPair m_pty;
  int m_wake[2] = {-1, -1};  // pipe; a byte in it stops the serving thread
  std::thread m_thread;
  FrameSplitter m_splitter;  // serving thread only

  mutable std::mutex m_lock;
  std::condition_variable m_handled;
  std::vector<std::string> m_frames;  // guarded by m_lock
  std::size_t m_nLastReply = 0;       // guarded by m_lock: bytes of the last reply
  bool m_bNoDelay = false;            // guarded by m_lock
};

}  // namespace kivo::sim
