/*
 * Wraps a Unix-domain listening socket and its accepted connections. The listener owns its
 * descriptor and path, and its destructor unlinks only a path it bound itself. Reads and sends on
 * accepted connections are free functions that retry on EINTR and turn errno into a status.
 */
#include "platform/LocalSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

LocalListener::~LocalListener() {
  if (m_fd < 0) return;
  close(m_fd);
  unlink(m_path.c_str());
}

int LocalListener::Listen(const std::string& path) {
  sockaddr_un address{};
  if (m_fd >= 0) return EBUSY;
  // The path must be shorter than sun_path so that the memcpy below can also copy its terminating
  // NUL.
  if (path.size() >= sizeof(address.sun_path)) return ENAMETOOLONG;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  struct stat info {};
  // lstat does not follow links, so a symbolic link at the path is never unlinked here.
  if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) unlink(path.c_str());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(fd, 8) != 0) {
    const int error = errno;
    close(fd);
    return error;
  }
  m_fd = fd;
  m_path = path;
  return 0;
}

int LocalListener::Accept() {
  if (m_fd < 0) return -1;
  int fd;
  do {
    fd = accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

LocalReadResult ReadLocal(int fd, void* buffer, std::size_t max) {
  ssize_t n;
  do {
    n = read(fd, buffer, max);
  } while (n < 0 && errno == EINTR);
  if (n > 0) return {LocalReadStatus::kData, static_cast<std::size_t>(n)};
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {LocalReadStatus::kNothingNow, 0};
  // Both a read of 0 (the peer closed) and any error other than EAGAIN end up here.
  return {LocalReadStatus::kClosed, 0};
}

bool SendAllLocal(int fd, const void* data, std::size_t len) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t sent = 0;
  while (sent < len) {
    const ssize_t n = send(fd, bytes + sent, len - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // On EAGAIN from the non-blocking socket the loop stops, and part of the data may already have
    // been sent.
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void CloseLocal(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace platform
