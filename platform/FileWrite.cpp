/*
 * Thin loops over write, lseek and ftruncate that hand back 0 or the errno of the call that
 * failed, so callers never read errno themselves.
 */
#include "platform/FileWrite.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

int WriteAll(int fd, const void* data, std::size_t len) {
  const char* bytes = static_cast<const char*>(data);
  while (len > 0) {
    const ssize_t n = ::write(fd, bytes, len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write that takes zero bytes would repeat forever, so it ends the loop as ENOSPC.
    if (n == 0) return ENOSPC;
    bytes += n;
    len -= static_cast<std::size_t>(n);
  }
  return 0;
}

int SkipAhead(int fd, std::uint64_t count) {
  return ::lseek(fd, static_cast<off_t>(count), SEEK_CUR) >= 0 ? 0 : errno;
}

int EndAtPosition(int fd) {
  const off_t size = ::lseek(fd, 0, SEEK_CUR);
  if (size < 0 || ::ftruncate(fd, size) != 0) return errno;
  return 0;
}

}  // namespace platform
