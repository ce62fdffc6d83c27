/*
 * Runs a simulated controller. A serving thread polls the pty master and a wake pipe and feeds
 * what it reads to the frame splitter. Handle answers each complete frame according to the
 * settings, then records its line under m_lock and notifies m_handled. WaitAnswered waits on that
 * condition variable and then polls the slave side until the last reply is readable there. Stop
 * first ends any reply delay, then writes to the wake pipe and joins the thread; the destructor
 * calls Stop before closing the pipe.
 */
#include "SimController.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace kivo::sim {

namespace {

constexpr char kProbeCommand[] = "VER?";

// Copies the seven text bytes without the literal's terminator and appends their checksum.
IndicatorFrame FrameOf(const char (&text)[8]) {
  IndicatorFrame frame{};
  std::memcpy(frame.data(), text, 7);
  frame[kIndicatorChecksumOffset] = IndicatorChecksum(frame);
  return frame;
}

bool IsProbe(const IndicatorFrame& frame) {
  // Only bytes 3 to 6 decide, so bytes 1 and 2 may hold anything; for example ':xxVER?' with a
  // valid checksum is a probe.
  return std::memcmp(&frame[3], kProbeCommand, 4) == 0;
}

}  // namespace

std::string DescribeFrame(const IndicatorFrame& frame) {
  std::string line;
  char hex[8];
  for (std::size_t i = 0; i < kIndicatorChecksumOffset; ++i) {
    std::uint8_t b = frame[i];
    // A backslash is escaped too, so a literal '\' in a frame cannot be mistaken for the start of
    // a \xNN sequence.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      line += static_cast<char>(b);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      line += hex;
    }
  }
  // The checksum byte is always shown as hex, even when it is printable.
  std::snprintf(hex, sizeof hex, " %02X", frame[kIndicatorChecksumOffset]);
  line += hex;
  if (IndicatorChecksum(frame) != frame[kIndicatorChecksumOffset]) line += " bad-checksum";
  return line;
}

IndicatorFrame VersionReply() { return FrameOf(":V01.00"); }
IndicatorFrame WrongReply() { return FrameOf(":S1ERR?"); }

SimController::SimController(SimSettings settings, LineSink onLine)
    : m_settings(settings), m_onLine(std::move(onLine)) {}

SimController::~SimController() {
  Stop();
  if (m_wake[0] != -1) close(m_wake[0]);
  if (m_wake[1] != -1) close(m_wake[1]);
}

bool SimController::Start(std::string* err) {
  if (!m_pty.Open(err)) return false;
  if (pipe2(m_wake, O_CLOEXEC) != 0) {
    *err = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  m_thread = std::thread([this] { Serve(); });
  return true;
}

void SimController::EndDelays() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_bNoDelay = true;
  }
  m_handled.notify_all();
}

void SimController::Stop() {
  if (!m_thread.joinable()) return;
  EndDelays();  // a serving thread inside a delay would not see the wake byte
  const char stop = 1;
  while (write(m_wake[1], &stop, 1) == -1 && errno == EINTR) {
  }
  m_thread.join();
}

std::vector<std::string> SimController::Frames() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_frames;
}

bool SimController::WaitAnswered(std::size_t count, std::uint32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t reply;
  {
    std::unique_lock<std::mutex> hold(m_lock);
    // Counts every handled frame, including invalid or unanswered ones.
    if (!m_handled.wait_until(hold, deadline, [&] { return m_frames.size() >= count; })) {
      return false;
    }
    reply = m_nLastReply;
  }
  // The reply crosses the pty asynchronously; wait until the station could read it.
  while (m_pty.SlaveWaiting() < reply) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void SimController::Serve() {
  pollfd fds[2] = {{m_pty.Master(), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
  for (;;) {
    int ready = poll(fds, 2, -1);
    if (ready == -1) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the wake pipe ends serving; the byte is never read, so the pipe stays readable.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) != 0) {
      std::uint8_t buffer[256];
      ssize_t got = read(m_pty.Master(), buffer, sizeof buffer);
      if (got > 0) {
        m_splitter.Feed(buffer, static_cast<std::size_t>(got),
                        [this](const IndicatorFrame& frame) { Handle(frame); });
        continue;
      }
    }
    if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
      // Only while no slave is open, which the pair itself prevents; do not spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

void SimController::Handle(const IndicatorFrame& frame) {
  // A frame with a bad checksum gets no answer but is still recorded.
  const bool valid = IndicatorChecksum(frame) == frame[kIndicatorChecksumOffset];
  IndicatorFrame reply{};
  bool answer = false;
  if (valid && IsProbe(frame)) {
    answer = m_settings.probe != ProbeAnswer::kSilent;
    reply = m_settings.probe == ProbeAnswer::kVersion ? VersionReply() : WrongReply();
  } else if (valid) {
    answer = m_settings.command == CommandAnswer::kEcho;
    reply = frame;
  }
  // wait_for releases m_lock while it waits, so Frames and EndDelays still run; EndDelays makes
  // the predicate true and ends the wait early.
  if (answer && m_settings.replyDelayMs > 0) {
    std::unique_lock<std::mutex> hold(m_lock);
    m_handled.wait_for(hold, std::chrono::milliseconds(m_settings.replyDelayMs),
                       [this] { return m_bNoDelay; });
  }
  std::size_t sent = 0;
  if (answer) {
    ssize_t put;
    do {
      put = write(m_pty.Master(), reply.data(), reply.size());
    } while (put == -1 && errno == EINTR);
    // A failed write records 0, so WaitAnswered does not wait for bytes that never went out.
    if (put > 0) sent = static_cast<std::size_t>(put);
  }
  std::string line = DescribeFrame(frame);
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_frames.push_back(line);
    m_nLastReply = sent;
  }
  // Notified after the lock is released, which wakes WaitAnswered to recheck its count.
  m_handled.notify_all();
  if (m_onLine) m_onLine(line);
}

}  // namespace kivo::sim
