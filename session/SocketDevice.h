// A session's transport on one connected TCP socket: sends a buffer completely,
// receives exactly a given number of bytes, and gives each blocking call (each
// received chunk) a fresh time-out of m_nTimeoutMs. The socket is used in blocking
// mode with the kernel's time-outs (platform::TimedSocket), so a packet and its
// answer cost one system call each.
//
// On a time-out it beeps, shuts the socket down and closes it, sets m_bTimedOut and
// fails the call (whose failure beeps once more); every later call fails at once.
// A peer that closes the connection fails a receive without a beep.
// Used by the one worker thread that attached the socket; not thread-safe.
#pragma once

#include <cstdint>

#include "platform/SocketTimed.h"

namespace kivo {

class SocketDevice {
 public:
  SocketDevice() = default;
  ~SocketDevice();  // closes a socket that is still open
  SocketDevice(const SocketDevice&) = delete;
  SocketDevice& operator=(const SocketDevice&) = delete;

  // Takes ownership of an accepted socket; false when it is not an open socket.
  [[nodiscard]] bool Attach(int socket);
  [[nodiscard]] bool TimedSend(const void* data, unsigned length);
  // Sends length bytes of an open file from offset, under one time-out.
  [[nodiscard]] bool TimedSendFile(int fileFd, std::uint64_t offset, unsigned length);
  [[nodiscard]] bool TimedReceive(void* buffer, unsigned length, unsigned* received);
  // Lets the socket's send buffer hold two packets of this size; false when the
  // system refused (packets then leave in more pieces, no less surely).
  [[nodiscard]] bool ReserveSendBuffer(unsigned packetBytes);
  void Close();

  int Handle() const { return m_socket.Handle(); }
  // True once a call has timed out; never cleared.
  bool TimedOut() const { return m_bTimedOut; }
  // The time-out of each blocking call and each received chunk (300000 until set);
  // set before the worker starts.
  void SetTimeoutMs(unsigned ms) { m_nTimeoutMs = ms; }

 private:
  void OnTimeout();
  // The common end of both sends: a time-out closes the socket; a failure beeps.
  [[nodiscard]] bool FinishSend(const platform::IoResult& r, unsigned length);

  platform::TimedSocket m_socket;  // owns nothing: Close closes its descriptor
  bool m_bTimedOut = false;
  unsigned m_nTimeoutMs = 300000;
};

}  // namespace kivo
