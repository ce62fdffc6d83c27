#include "session/SocketDevice.h"

#include <cerrno>

#include "platform/Alerts.h"
#include "platform/Socket.h"

namespace kivo {

SocketDevice::~SocketDevice() { Close(); }

bool SocketDevice::Attach(int socket) {
  if (!platform::IsSocket(socket) || !platform::SetNonBlocking(socket)) return false;
  m_hSocket = socket;
  return true;
}

void SocketDevice::Close() {
  platform::ShutdownAndClose(m_hSocket);
  m_hSocket = -1;
}

void SocketDevice::OnTimeout() {
  platform::Beep();
  m_bTimedOut = true;
  Close();
}

bool SocketDevice::FinishSend(const platform::IoResult& r, unsigned length) {
  if (r.status == platform::IoStatus::kTimedOut) OnTimeout();
  if (r.status != platform::IoStatus::kOk) {
    m_nLastError = r.error;
    platform::Beep();
    return false;
  }
  return length > 0 && !m_bTimedOut;
}

bool SocketDevice::TimedSend(const void* data, unsigned length) {
  if (m_hSocket < 0) return FinishSend({platform::IoStatus::kError, 0, EBADF}, length);
  return FinishSend(platform::SendAll(m_hSocket, data, length, m_nTimeoutMs), length);
}

bool SocketDevice::TimedSendFile(int fileFd, std::uint64_t offset, unsigned length) {
  if (m_hSocket < 0) return FinishSend({platform::IoStatus::kError, 0, EBADF}, length);
  return FinishSend(platform::SendFileRange(m_hSocket, fileFd, offset, length, m_nTimeoutMs),
                    length);
}

bool SocketDevice::TimedReceive(void* buffer, unsigned length, unsigned* received) {
  unsigned count = 0;
  while (count < length) {
    if (m_hSocket < 0) {
      m_nLastError = EBADF;
      platform::Beep();
      return false;
    }
    platform::IoResult r = platform::ReceiveSome(m_hSocket, static_cast<char*>(buffer) + count,
                                                 length - count, m_nTimeoutMs);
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
        m_nLastError = r.error;
        platform::Beep();
        return false;
    }
  }
  if (received) *received = count;
  return !m_bTimedOut;
}

}  // namespace kivo
