/*
 * Implements the blocking transport over platform::TimedSocket. Both sends end in FinishSend, and
 * receives loop until the requested count has arrived. OnTimeout closes the socket and latches
 * m_bTimedOut, so every later call fails.
 */
#include "session/SocketDevice.h"

#include "platform/Alerts.h"
#include "platform/Socket.h"

namespace kivo {

SocketDevice::~SocketDevice() { Close(); }

bool SocketDevice::Attach(int socket) { return m_socket.Attach(socket); }

void SocketDevice::Close() {
  platform::ShutdownAndClose(m_socket.Handle());
  m_socket.Detach();
}

void SocketDevice::OnTimeout() {
  platform::Beep();
  m_bTimedOut = true;
  Close();
}

bool SocketDevice::FinishSend(const platform::IoResult& r, unsigned length) {
  if (r.status == platform::IoStatus::kTimedOut) OnTimeout();
  if (r.status != platform::IoStatus::kOk) {
    platform::Beep();
    return false;
  }
  // A zero-length send reports failure even when the call itself succeeded.
  return length > 0 && !m_bTimedOut;
}

bool SocketDevice::TimedSend(const void* data, unsigned length) {
  return FinishSend(m_socket.Send(data, length, m_nTimeoutMs), length);
}

bool SocketDevice::ReserveSendBuffer(unsigned packetBytes) {
  // The platform call returns zero on success.
  return m_socket.ReserveSendBuffer(packetBytes) == 0;
}

bool SocketDevice::TimedSendFile(int fileFd, std::uint64_t offset, unsigned length) {
  return FinishSend(m_socket.SendFile(fileFd, offset, length, m_nTimeoutMs), length);
}

bool SocketDevice::TimedReceive(void* buffer, unsigned length, unsigned* received) {
  unsigned count = 0;
  // Each pass waits up to m_nTimeoutMs for the next chunk, so a slow but steady peer never times
  // out. For example, 1024 bytes arriving in 300-byte chunks take four calls, each with a fresh
  // time-out.
  while (count < length) {
    platform::IoResult r =
        m_socket.Receive(static_cast<char*>(buffer) + count, length - count, m_nTimeoutMs);
    switch (r.status) {
      case platform::IoStatus::kOk:
        count += static_cast<unsigned>(r.count);
        break;
      case platform::IoStatus::kPeerClosed:
        return false;
      case platform::IoStatus::kTimedOut:
        OnTimeout();
        [[fallthrough]];
      case platform::IoStatus::kError:
        platform::Beep();
        return false;
    }
  }
  // received is written only when every byte arrived; on failure it keeps its old value.
  if (received) *received = count;
  return !m_bTimedOut;
}

}  // namespace kivo
