#include "platform/WritableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileWrite.h"

namespace platform {

// A writer that must know whether its bytes reached the file calls Close itself;
// the destructor and a new open only release what is left.
WritableFile::~WritableFile() { (void)Close(); }

int WritableFile::Take(int fd) {
  (void)Close();
  if (fd < 0) return errno;
  m_fd = fd;
  return 0;
}

int WritableFile::Create(const std::string& path, unsigned mode) {
  return Take(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                     static_cast<mode_t>(mode)));
}

int WritableFile::OpenAppend(const std::string& path) {
  return Take(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
}

int WritableFile::Adopt(int fd) {
  (void)Close();
  const int flags = fd < 0 ? -1 : ::fcntl(fd, F_GETFL);
  if (flags == -1) return EBADF;
  if ((flags & O_ACCMODE) == O_RDONLY) {
    ::close(fd);
    return EINVAL;
  }
  m_fd = fd;
  return 0;
}

int WritableFile::SetMode(unsigned mode) {
  if (m_fd < 0) return EBADF;
  return ::fchmod(m_fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int WritableFile::Write(const void* data, std::size_t len) {
  if (m_fd < 0) return EBADF;
  return WriteAll(m_fd, data, len);
}

int WritableFile::Close() {
  if (m_fd < 0) return 0;
  const int rc = ::close(m_fd);
  m_fd = -1;
  // Not retried after EINTR: the descriptor is released either way.
  return rc == 0 ? 0 : errno;
}

}  // namespace platform
