/*
 * Holds one read-only descriptor, -1 when closed; every open first closes the previous one, and
 * reads go through ReadPieceAt, so they use explicit positions rather than the descriptor's
 * offset.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/FileRead.h"

namespace platform {

File::~File() { Close(); }

// The source is left at -1 so its destructor closes nothing.
File::File(File&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

int File::Open(const std::string& path) {
  if (const int error = OpenAllowingFolder(path); error != 0) return error;
  struct stat st {};
  // A folder, or a failed fstat, is closed again and reported as EISDIR.
  if (fstat(m_fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    Close();
    return EISDIR;
  }
  return 0;
}

int File::OpenAllowingFolder(const std::string& path) {
  Close();
  m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return m_fd < 0 ? errno : 0;
}

bool File::OpenRead(const std::string& path) {
  const int error = Open(path);
  // Puts the returned code in errno so the caller of this bool form can still see why.
  if (error != 0) errno = error;
  return error == 0;
}

void File::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

std::int64_t File::Size(int* error) const {
  struct stat st {};
  // A closed file reports EBADF without calling fstat.
  const int reason = m_fd < 0 ? EBADF : fstat(m_fd, &st) != 0 ? errno : 0;
  if (error != nullptr) *error = reason;
  return reason == 0 ? st.st_size : -1;
}

std::int64_t File::ReadAt(std::uint64_t offset, void* buffer, std::size_t len) const {
  ReadResult r = ReadPieceAt(m_fd, offset, buffer, len);
  if (r.status == ReadStatus::kError) {
    errno = r.error;
    return -1;
  }
  return static_cast<std::int64_t>(r.count);
}

}  // namespace platform
