/*
 * Opens the IPv4 listening socket and accepts connections on it, and adds small wrappers for
 * duplicating, shutting down and closing descriptors, error text and the bound port.
 * OpenTcpListener reports which step failed through ListenStage. Every failure after socket() goes
 * through the fail lambda, which closes the descriptor before returning.
 */
#include "platform/Listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Socket.h"

namespace platform {

ListenResult OpenTcpListener(int port, std::uint32_t address) {
  ListenResult result;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    result.stage = ListenStage::kSocket;
    result.error = errno;
    return result;
  }
  auto fail = [&](ListenStage stage, int error) {
    close(fd);
    result.stage = stage;
    result.error = error;
    return result;
  };
  // The port is checked only after the socket exists, so the fail lambda closes it; for example,
  // port 70000 gives kBind with EINVAL.
  if (port < 0 || port > 0xffff) return fail(ListenStage::kBind, EINVAL);

  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(address);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return fail(ListenStage::kBind, errno);
  }
  if (listen(fd, SOMAXCONN) != 0) return fail(ListenStage::kListen, errno);
  result.fd = fd;
  return result;
}

std::string ErrorText(int error) {
  char buffer[128] = {};
  // The GNU strerror_r returns the text, which may or may not be in the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

int DuplicateDescriptor(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

void CloseDescriptor(int fd) {
  if (fd >= 0) close(fd);
}

void ShutdownConnection(int fd) {
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

int LocalPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      addr.sin_family != AF_INET) {
    return -1;
  }
  return ntohs(addr.sin_port);
}

int AcceptTcp(int listenFd, int* error, std::string* peer) {
  sockaddr_in from{};
  socklen_t len = sizeof from;
  int fd;
  do {
    // The listening socket is non-blocking, but accept4 is given only SOCK_CLOEXEC, so the
    // accepted socket is blocking. A call cut short by a signal is repeated.
    fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // EWOULDBLOCK is folded into EAGAIN, so callers test one value for the case where no
    // connection was pending.
    if (error) *error = errno == EWOULDBLOCK ? EAGAIN : errno;
    return -1;
  }
  (void)SetNoDelay(fd);  // without it answers only come later, never wrong
  if (peer) {
    char text[INET_ADDRSTRLEN] = {};
    if (from.sin_family == AF_INET && inet_ntop(AF_INET, &from.sin_addr, text, sizeof text)) {
      *peer = text;
    } else {
      peer->clear();
    }
  }
  return fd;
}

}  // namespace platform
