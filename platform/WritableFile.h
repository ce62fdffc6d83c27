// A file written from start to end (created or truncated, appended to, or a
// descriptor handed over), closed when the object goes away. Every call returns 0
// when done, else the reason: errno becomes the result here. Not thread-safe: one
// owner makes every call.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

class WritableFile {
 public:
  WritableFile() = default;
  ~WritableFile();
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;

  // Creates path, or truncates it when it exists (mode less the umask).
  [[nodiscard]] int Create(const std::string& path, unsigned mode = 0666);
  // Opens path to append to it, creating it when missing (mode 0666 less the umask).
  [[nodiscard]] int OpenAppend(const std::string& path);
  // Takes over fd, which must be open for writing (EBADF, or EINVAL when it is
  // read-only); a refused fd is closed as well.
  [[nodiscard]] int Adopt(int fd);

  bool IsOpen() const { return m_fd >= 0; }
  int Descriptor() const { return m_fd; }

  // Gives the open file exactly these permission bits, whatever the umask took.
  [[nodiscard]] int SetMode(unsigned mode);
  // Writes all of len bytes (see WriteAll).
  [[nodiscard]] int Write(const void* data, std::size_t len);
  // Closes now. An error here can mean that written data was not stored.
  [[nodiscard]] int Close();

 private:
  int Take(int fd);

  int m_fd = -1;
};

}  // namespace platform
