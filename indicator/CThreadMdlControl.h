// The indicator controller: tells an external controller on a serial port that the
// download at a position (1 to 8) started, passed or failed.
//
// The port is opened and probed for the controller's version by the first command
// and then stays open until destruction. Every operation runs on the calling thread
// under one lock shared by all instances in the process, so commands from any
// thread are serialised; a caller waits at most for one exchange (the pause after
// the frame plus the reply polls; the first time also the probe).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "indicator/CComm.h"
#include "platform/ThreadSafety.h"

namespace kivo {

class CThreadMdlControl {
 public:
  // How the controller waits; platform::SleepMs unless a test needs a seam.
  using Pause = std::function<void(std::uint32_t ms)>;

  static constexpr std::uint32_t kBaud = 115200;
  static constexpr std::uint32_t kSettleMs = 200;     // after opening, before the probe
  static constexpr std::uint32_t kReplyWaitMs = 15;   // after every frame written
  static constexpr int kReplyPolls = 10;              // reads, one right after another
  static constexpr std::size_t kPollBytes = 256;      // bytes taken per poll at most

  explicit CThreadMdlControl(Pause pause = {});
  ~CThreadMdlControl();  // closes the port

  CThreadMdlControl(const CThreadMdlControl&) = delete;
  CThreadMdlControl& operator=(const CThreadMdlControl&) = delete;

  // The serial device to use (see ResolveIndicatorPort); empty: no indicator, and
  // commands return false without touching any port. An open port stays in use.
  void SetPort(const std::string& device) EXCLUDES(IndicatorLock());

  // Sends status kind (1 started, 2 passed, 3 failed) for position (1 to 8), opening
  // and probing the port first when it is closed. True when the controller's 8-byte
  // reply arrived. Any other kind or position sends nothing and returns false.
  [[nodiscard]] bool IndicatorCommand(int kind, int position) EXCLUDES(IndicatorLock());

  // Opens and probes the port when it is closed; true when it is already open or the
  // probe was answered with ":V". A port whose probe failed stays open, so later
  // commands go out without another probe.
  [[nodiscard]] bool EnsureIndicator() EXCLUDES(IndicatorLock());

  // Polls the port kReplyPolls times without waiting for bytes; returns length as soon
  // as at least length bytes arrived (the first length of them in buffer), else 0.
  [[nodiscard]] std::size_t ReadReply(std::uint8_t* buffer, std::size_t length) EXCLUDES(IndicatorLock());

  bool IsOpen() const EXCLUDES(IndicatorLock());
  // Reply polls made since construction; lets tests count what a caller waited for.
  std::uint64_t PollCount() const EXCLUDES(IndicatorLock());

 private:
  // One lock for every controller in the process, created on first use and never
  // destroyed, so no instance can pull it away from another.
  static platform::Mutex& IndicatorLock();

  [[nodiscard]] bool EnsureIndicatorLocked() REQUIRES(IndicatorLock());
  [[nodiscard]] std::size_t ReadReplyLocked(std::uint8_t* buffer, std::size_t length)
      REQUIRES(IndicatorLock());

  CComm m_comm GUARDED_BY(IndicatorLock());
  std::string m_strPort GUARDED_BY(IndicatorLock());
  const Pause m_pause;
  std::uint64_t m_nPolls GUARDED_BY(IndicatorLock()) = 0;
};

}  // namespace kivo
