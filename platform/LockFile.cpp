#include "platform/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

LockFile::~LockFile() {
  if (m_fd >= 0) close(m_fd);
}

LockStatus LockFile::Take(const std::string& path) {
  if (m_fd >= 0) return LockStatus::kTaken;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return LockStatus::kCannotOpen;
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    close(fd);
    return LockStatus::kHeld;
  }
  m_fd = fd;
  return LockStatus::kTaken;
}

}  // namespace platform
