/*
 * Turns stat and fstat results into PathInfo through one helper, and wraps mkdir and access so
 * that each returns 0 or the errno.
 */
#include "platform/PathInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

PathInfo InfoOf(int result, const struct stat& st) {
  PathInfo info;
  if (result != 0) {
    // errno still belongs to the stat call, so nothing may run between that call and InfoOf.
    info.error = errno;
    return info;
  }
  info.folder = S_ISDIR(st.st_mode);
  info.regular = S_ISREG(st.st_mode);
  info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  info.permissions = st.st_mode & 07777;
  // Seconds and nanoseconds become one count: 2 s and 500 ns give 2000000500.
  info.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return info;
}

}  // namespace

PathInfo LookAt(const std::string& path) {
  struct stat st {};
  const int result = ::stat(path.c_str(), &st);
  return InfoOf(result, st);
}

PathInfo LookAt(int fd) {
  struct stat st {};
  const int result = ::fstat(fd, &st);
  return InfoOf(result, st);
}

int MakeFolder(const std::string& path, unsigned mode) {
  return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 || errno == EEXIST ? 0 : errno;
}

int CanRead(const std::string& path) { return ::access(path.c_str(), R_OK) == 0 ? 0 : errno; }

// A failed fstat leaves regular false, so an error reads as not a regular file.
bool IsRegularFile(int fd) { return LookAt(fd).regular; }

}  // namespace platform
