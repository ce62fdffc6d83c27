#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>


namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for events on fd until the deadline. Returns 1 when ready, 0 on time-out,
// -1 on error (errno set).
int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    pollfd p{fd, events, 0};
    int timeout = left.count() > 0x7fffffff ? 0x7fffffff : static_cast<int>(left.count());
    int r = poll(&p, 1, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) continue;  // the loop re-checks the deadline
    if (p.revents & POLLNVAL) {
      errno = EBADF;
      return -1;
    }
    return 1;  // readable, writable, hung up or in error: the next call tells which
  }
}

Clock::time_point DeadlineAfter(std::uint32_t ms) {
  return Clock::now() + std::chrono::milliseconds(ms);
}

IoResult Failure(IoStatus status, std::size_t count, int error = 0) {
  return IoResult{status, count, error};
}

template <typename WriteOnce>
IoResult WriteUntilDone(int fd, std::size_t len, std::uint32_t timeoutMs, WriteOnce write) {
  if (fd < 0) return Failure(IoStatus::kError, 0, EBADF);
  const auto deadline = DeadlineAfter(timeoutMs);
  std::size_t done = 0;
  while (done < len) {
    ssize_t n = write(done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return Failure(IoStatus::kError, done, EPIPE);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Failure(IoStatus::kError, done, errno);
    int w = WaitFor(fd, POLLOUT, deadline);
    if (w == 0) return Failure(IoStatus::kTimedOut, done);
    if (w < 0) return Failure(IoStatus::kError, done, errno);
  }
  return IoResult{IoStatus::kOk, done, 0};
}

}  // namespace

// sendfile has no MSG_NOSIGNAL: a write to a connection whose peer has gone would
// raise SIGPIPE, whose default action ends the process with every other device's
// run. The station ignores the signal (once, unless someone installed a handler) so
// that such a write only fails with EPIPE; blocking it around every packet instead
// cost three system calls a packet.
void IgnorePipeSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      std::signal(SIGPIPE, SIG_IGN);
    }
  });
}

IoResult SendAll(int fd, const void* data, std::size_t len, std::uint32_t timeoutMs) {
  const char* bytes = static_cast<const char*>(data);
  return WriteUntilDone(fd, len, timeoutMs, [&](std::size_t done) {
    return send(fd, bytes + done, len - done, MSG_NOSIGNAL | MSG_DONTWAIT);
  });
}

IoResult SendFileRange(int fd, int fileFd, std::uint64_t offset, std::size_t len,
                       std::uint32_t timeoutMs) {
  IgnorePipeSignal();
  IoResult r = WriteUntilDone(fd, len, timeoutMs, [&](std::size_t done) -> ssize_t {
    off_t pos = static_cast<off_t>(offset + done);
    ssize_t n = sendfile(fd, fileFd, &pos, len - done);
    if (n == 0) errno = ENODATA;  // the file ended before len bytes
    return n == 0 ? -1 : n;
  });
  return r;
}

IoResult ReceiveSome(int fd, void* buffer, std::size_t len, std::uint32_t timeoutMs) {
  if (fd < 0) return Failure(IoStatus::kError, 0, EBADF);
  const auto deadline = DeadlineAfter(timeoutMs);
  // Wait first: in a stop-and-wait exchange the answer is rarely there yet, so this
  // saves a receive that would only say "not yet".
  for (;;) {
    int w = WaitFor(fd, POLLIN, deadline);
    if (w == 0) return Failure(IoStatus::kTimedOut, 0);
    if (w < 0) return Failure(IoStatus::kError, 0, errno);
    ssize_t n = recv(fd, buffer, len, MSG_DONTWAIT);
    if (n > 0) return IoResult{IoStatus::kOk, static_cast<std::size_t>(n), 0};
    if (n == 0) return Failure(IoStatus::kPeerClosed, 0);
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return Failure(IoStatus::kError, 0, errno);
  }
}

void ShutdownAndClose(int fd) {
  if (fd < 0) return;
  shutdown(fd, SHUT_RDWR);
  close(fd);
}

bool SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK || fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0);
}

bool IsSocket(int fd) {
  struct stat st {};
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string PeerAddressText(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
  if (addr.sin_family != AF_INET) return {};
  char text[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text)) return {};
  return text;
}

bool SetKeepAlive(int fd, bool on, std::uint32_t idleMs, std::uint32_t intervalMs) {
  auto seconds = [](std::uint32_t ms) {
    int s = static_cast<int>((static_cast<std::uint64_t>(ms) + 999) / 1000);
    return s < 1 ? 1 : s;
  };
  int enable = on ? 1 : 0;
  if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &enable, sizeof enable) != 0) return false;
  if (!on) return true;
  int idle = seconds(idleMs);
  int interval = seconds(intervalMs);
  return setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
         setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0;
}

bool SetNoDelay(int fd) {
  int one = 1;
  return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

int ConnectTcp(const std::string& host, std::uint16_t port, const std::string& bindAddress,
               int* error) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1) {
    if (error) *error = EINVAL;
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = errno;
    return -1;
  }
  if (!bindAddress.empty()) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (inet_pton(AF_INET, bindAddress.c_str(), &from.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      if (error) *error = errno ? errno : EINVAL;
      close(fd);
      return -1;
    }
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (error) *error = errno;
    close(fd);
    return -1;
  }
  (void)SetNoDelay(fd);  // without it answers only come later, never wrong
  return fd;
}

}  // namespace platform
