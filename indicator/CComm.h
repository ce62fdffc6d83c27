// A serial port in raw 8N1 mode on a Linux tty (a real port, a USB adapter or a
// pseudo-terminal), opened exclusively.
//
// Reads never wait for bytes that have not arrived; a write waits a bounded time for
// room in the output queue. Not thread-safe: the owner serialises every call (the
// indicator controller does so under its process-wide lock). The tty itself (termios,
// FIONREAD, EINTR) is platform::SerialLine's. The destructor closes the port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/SerialLine.h"

namespace kivo {

class CComm {
 public:
  CComm() = default;
  ~CComm();

  CComm(const CComm&) = delete;
  CComm& operator=(const CComm&) = delete;

  bool IsOpen() const { return m_line.IsOpen(); }
  // The device of the open port, empty when closed.
  const std::string& Device() const { return m_strDevice; }

  // Opens device (an existing tty) for reading and writing at baud, raw 8N1, and
  // discards whatever both queues held. True on success, and also when a port is
  // already open, which is then left exactly as it is. On failure nothing stays open.
  [[nodiscard]] bool Open(const std::string& device, std::uint32_t baud);

  // Reads the bytes already waiting, at most max; 0 when none are (at once).
  [[nodiscard]] std::size_t Read(void* buffer, std::size_t max);

  // Writes count bytes; returns how many went out (0 on failure). *finishedAtOnce,
  // when given, tells whether the first attempt took them all. Waits at most
  // kWriteWaitMs in total for room when the output queue is full.
  [[nodiscard]] std::size_t Write(const void* data, std::size_t count, bool* finishedAtOnce = nullptr);

  // When open: pauses kClosePauseMs so the last bytes leave, clears DTR, discards
  // both queues and closes. Nothing happens when the port is closed.
  void Close();

  static constexpr std::uint32_t kWriteWaitMs = 100;
  static constexpr std::uint32_t kClosePauseMs = 100;

 private:
  platform::SerialLine m_line;  // the open tty, closed when the port is
  std::string m_strDevice;      // path it was opened from
};

}  // namespace kivo
