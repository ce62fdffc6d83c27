// A serial line in raw 8N1 mode on a Linux tty (a real port, a USB adapter or a
// pseudo-terminal), held exclusively: termios, FIONREAD, the exclusive locks and
// EINTR live here, and errno becomes the result here. Not thread-safe: one owner makes
// every call. The destructor closes the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class SerialLine {
 public:
  SerialLine() = default;
  ~SerialLine();
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  bool IsOpen() const { return m_fd != -1; }

  // Opens device (an existing tty) for reading and writing without waiting, takes it
  // exclusively (flock against a second of us, TIOCEXCL against other programs), sets
  // raw 8N1 at baud without flow control and discards both queues. Returns 0, or why
  // it failed: EINVAL for a speed it does not know, ENOTTY for what is not a tty, the
  // open's or lock's errno otherwise; nothing stays open then. Call only when closed.
  [[nodiscard]] int Open(const std::string& device, std::uint32_t baud);

  // Bytes that arrived and wait to be read; 0 when none or when it cannot tell.
  std::size_t Waiting() const;

  // Reads at most max bytes that are already there (never waits); 0 when none.
  [[nodiscard]] std::size_t Read(void* buffer, std::size_t max);

  // Writes count bytes, waiting at most waitMs in total for room when the output
  // queue is full; returns how many went out. *finishedAtOnce, when given, tells
  // whether the first attempt took them all.
  [[nodiscard]] std::size_t Write(const void* data, std::size_t count, std::uint32_t waitMs,
                    bool* finishedAtOnce = nullptr);

  // Clears DTR (a pty has none: harmless), discards both queues, gives up the
  // exclusive use and closes. Nothing happens when closed.
  void Close();

 private:
  int m_fd = -1;
};

}  // namespace platform
