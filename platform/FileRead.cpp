/*
 * ReadPiece and ReadPieceAt share ReadUntilFull, which keeps calling read or pread until len bytes
 * arrive, the file ends, or an error other than EINTR occurs, returning the status, the bytes read
 * and the errno.
 */
#include "platform/FileRead.h"

#include <unistd.h>

#include <cerrno>
#include <limits>

namespace platform {
namespace {

// The one loop over read calls: readOnce(done) reads into the buffer after the first
// done bytes and returns what read or pread returned.
template <typename ReadOnce>
ReadResult ReadUntilFull(int fd, std::size_t len, ReadOnce readOnce) {
  if (fd < 0) return {ReadStatus::kError, 0, EBADF};
  std::size_t done = 0;
  while (done < len) {
    ssize_t n = readOnce(done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return {ReadStatus::kEnded, done, 0};
    } else if (errno != EINTR) {
      return {ReadStatus::kError, done, errno};
    }
  }
  return {ReadStatus::kOk, done, 0};
}

}  // namespace

ReadResult ReadPiece(int fd, void* buffer, std::size_t len) {
  char* bytes = static_cast<char*>(buffer);
  return ReadUntilFull(fd, len, [&](std::size_t done) {
    return ::read(fd, bytes + done, len - done);
  });
}

ReadResult ReadPieceAt(int fd, std::uint64_t offset, void* buffer, std::size_t len) {
  char* bytes = static_cast<char*>(buffer);
  return ReadUntilFull(fd, len, [&](std::size_t done) {
    // pread at offset plus what is done, leaving the descriptor's own offset unchanged.
    return ::pread(fd, bytes + done, len - done, static_cast<off_t>(offset + done));
  });
}

int SeekTo(int fd, std::uint64_t offset) {
  // Offsets that off_t cannot hold are rejected with EINVAL before the cast.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EINVAL;
  const auto position = static_cast<off_t>(offset);
  return ::lseek(fd, position, SEEK_SET) == position ? 0 : errno;
}

}  // namespace platform
