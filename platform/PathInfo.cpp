#include "platform/PathInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

PathInfo LookAt(const std::string& path) {
  struct stat st {};
  PathInfo info;
  if (::stat(path.c_str(), &st) != 0) {
    info.error = errno;
    return info;
  }
  info.folder = S_ISDIR(st.st_mode);
  info.regular = S_ISREG(st.st_mode);
  info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  info.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return info;
}

int CanRead(const std::string& path) { return ::access(path.c_str(), R_OK) == 0 ? 0 : errno; }

bool IsRegularFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform
