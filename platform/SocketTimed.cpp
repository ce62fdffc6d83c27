#include "platform/SocketTimed.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

IoResult Failure(IoStatus status, std::size_t count, int error = 0) {
  return IoResult{status, count, error};
}

// Microseconds from now to the deadline; 0 once it has passed.
std::uint64_t MicrosecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<std::uint64_t>(left) : 0;
}

}  // namespace

bool TimedSocket::Attach(int fd) {
  m_fd = -1;
  m_nAppliedUs = 0;
  if (!IsSocket(fd)) return false;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || ((flags & O_NONBLOCK) != 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
    return false;
  }
  m_fd = fd;
  return true;
}

bool TimedSocket::ApplyTimeout(std::uint64_t microseconds) {
  if (microseconds == m_nAppliedUs) return true;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(microseconds / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(microseconds % 1000000);
  if (setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0 ||
      setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    m_nAppliedUs = 0;
    return false;
  }
  m_nAppliedUs = microseconds;
  return true;
}

int TimedSocket::ReserveSendBuffer(std::size_t packetBytes) {
  if (m_fd < 0) return EBADF;
  // The kernel reports (and keeps) twice the size asked for, the second half for its
  // own bookkeeping; asking for two packets leaves room for two whole packets.
  const std::size_t wanted = std::min<std::size_t>(packetBytes, INT_MAX / 4) * 2;
  int current = 0;
  socklen_t length = sizeof current;
  if (getsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &current, &length) != 0) return errno;
  if (static_cast<std::size_t>(current) >= wanted * 2) return 0;
  const int asked = static_cast<int>(wanted);
  return setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &asked, sizeof asked) == 0 ? 0 : errno;
}

// The kernel waits at most the applied time-out inside each call. A call that
// returns early (part of the bytes moved when the time ran out, or a signal came)
// is continued with what is left of this call's deadline, which the socket then
// keeps until a later call asks for its own.
template <typename WriteOnce>
IoResult TimedSocket::WriteUntilDone(std::size_t len, std::uint32_t timeoutMs, WriteOnce write) {
  if (m_fd < 0) return Failure(IoStatus::kError, 0, EBADF);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::uint64_t wait = std::uint64_t{timeoutMs} * 1000;
  std::size_t done = 0;
  while (done < len) {
    if (wait == 0) return Failure(IoStatus::kTimedOut, done);
    if (!ApplyTimeout(wait)) return Failure(IoStatus::kError, done, errno);
    ssize_t n = write(done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return Failure(IoStatus::kError, done, EPIPE);
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return Failure(IoStatus::kError, done, errno);
    }
    if (done < len) wait = MicrosecondsLeft(deadline);
  }
  return IoResult{IoStatus::kOk, done, 0};
}

IoResult TimedSocket::Send(const void* data, std::size_t len, std::uint32_t timeoutMs) {
  const char* bytes = static_cast<const char*>(data);
  return WriteUntilDone(len, timeoutMs, [&](std::size_t done) {
    return send(m_fd, bytes + done, len - done, MSG_NOSIGNAL);
  });
}

IoResult TimedSocket::SendFile(int fileFd, std::uint64_t offset, std::size_t len,
                               std::uint32_t timeoutMs) {
  IgnorePipeSignal();
  return WriteUntilDone(len, timeoutMs, [&](std::size_t done) -> ssize_t {
    off_t pos = static_cast<off_t>(offset + done);
    ssize_t n = sendfile(m_fd, fileFd, &pos, len - done);
    if (n == 0) errno = ENODATA;  // the file ended before len bytes
    return n == 0 ? -1 : n;
  });
}

IoResult TimedSocket::Receive(void* buffer, std::size_t len, std::uint32_t timeoutMs) {
  if (m_fd < 0) return Failure(IoStatus::kError, 0, EBADF);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::uint64_t wait = std::uint64_t{timeoutMs} * 1000;
  for (;;) {
    if (wait == 0) return Failure(IoStatus::kTimedOut, 0);
    if (!ApplyTimeout(wait)) return Failure(IoStatus::kError, 0, errno);
    ssize_t n = recv(m_fd, buffer, len, 0);
    if (n > 0) return IoResult{IoStatus::kOk, static_cast<std::size_t>(n), 0};
    if (n == 0) return Failure(IoStatus::kPeerClosed, 0);
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return Failure(IoStatus::kError, 0, errno);
    }
    wait = MicrosecondsLeft(deadline);
  }
}

}  // namespace platform
