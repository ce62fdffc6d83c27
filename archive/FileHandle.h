// An open file descriptor that is closed when the object goes away. One owner.
#pragma once

#include <unistd.h>

namespace kivo {

class FileHandle {
 public:
  explicit FileHandle(int fd) : m_fd(fd) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  int Get() const { return m_fd; }
  // Closes now; false (errno kept) when the system reports an error, which for a
  // written file can mean that data was not stored.
  bool Close() {
    if (m_fd < 0) return true;
    int rc = ::close(m_fd);
    m_fd = -1;
    return rc == 0;
  }

 private:
  int m_fd;
};

}  // namespace kivo
