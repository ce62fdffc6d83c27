/*
 * Holds a flock on one descriptor. Take is the one-step path, while Open followed by TryLock or
 * Lock lets a caller choose shared or exclusive and whether to wait. m_bLocked reflects only the
 * result of the last lock attempt.
 */
#include "platform/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// flock, retried when a signal cuts it short; 0 or the reason.
int LockDescriptor(int fd, LockMode mode, bool wait) {
  const int operation = (mode == LockMode::kExclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  int rc;
  do {
    rc = flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

}  // namespace

LockFile::~LockFile() {
  if (m_fd >= 0) close(m_fd);
}

LockStatus LockFile::Take(const std::string& path) {
  if (m_bLocked) return LockStatus::kTaken;
  // A descriptor left open by an earlier Open is reused. On any failure to lock, it is closed
  // here, even if Open made it.
  if (m_fd < 0 && Open(path, 0600) != 0) return LockStatus::kCannotOpen;
  const LockStatus status = TryLock(LockMode::kExclusive);
  if (status != LockStatus::kTaken) {
    close(m_fd);
    m_fd = -1;
  }
  return status;
}

int LockFile::Open(const std::string& path, unsigned mode) {
  if (m_fd >= 0) return EBUSY;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return errno;
  m_fd = fd;
  return 0;
}

LockStatus LockFile::TryLock(LockMode mode) {
  if (m_fd < 0) return LockStatus::kCannotOpen;
  // A failed attempt clears m_bLocked even when a lock was held before.
  m_bLocked = LockDescriptor(m_fd, mode, false) == 0;
  return m_bLocked ? LockStatus::kTaken : LockStatus::kHeld;
}

int LockFile::Lock(LockMode mode) {
  if (m_fd < 0) return EBADF;
  const int error = LockDescriptor(m_fd, mode, true);
  m_bLocked = error == 0;
  return error;
}

}  // namespace platform
