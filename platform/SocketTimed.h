// A connected socket in blocking mode whose waits the kernel bounds (SO_SNDTIMEO and
// SO_RCVTIMEO): a packet costs one system call to send and one to receive its
// answer, where waiting with poll first costs a third. The promises are those of
// the calls in Socket.h: one deadline for each call (a receive's chunk is a call),
// a time-out after it and not before, a peer that has gone failing a send with
// EPIPE and no signal.
//
// Does not own the descriptor. Used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Socket.h"

namespace platform {

class TimedSocket {
 public:
  // Puts fd into blocking mode for good; false (and nothing attached) when fd is no
  // socket or its mode cannot be set.
  [[nodiscard]] bool Attach(int fd);
  void Detach() { m_fd = -1; }
  int Handle() const { return m_fd; }

  // Sends all len bytes before timeoutMs pass.
  [[nodiscard]] IoResult Send(const void* data, std::size_t len, std::uint32_t timeoutMs);
  // Sends len bytes of the file fileFd from offset, same deadline rule.
  [[nodiscard]] IoResult SendFile(int fileFd, std::uint64_t offset, std::size_t len, std::uint32_t timeoutMs);
  // Makes the kernel's send buffer take at least two packets of packetBytes, so that
  // a large packet is queued in one go instead of waiting, part by part, for the
  // peer to read; a buffer already that large is left alone (and keeps growing on
  // its own). Returns 0, or the errno of the failed call.
  [[nodiscard]] int ReserveSendBuffer(std::size_t packetBytes);
  // Receives at least one and at most len bytes before timeoutMs pass.
  [[nodiscard]] IoResult Receive(void* buffer, std::size_t len, std::uint32_t timeoutMs);

 private:
  template <typename WriteOnce>
  [[nodiscard]] IoResult WriteUntilDone(std::size_t len, std::uint32_t timeoutMs, WriteOnce write);
  // Sets both kernel time-outs to microseconds unless they are set so already.
  [[nodiscard]] bool ApplyTimeout(std::uint64_t microseconds);

  int m_fd = -1;
  std::uint64_t m_nAppliedUs = 0;  // 0: not set yet
};

}  // namespace platform
