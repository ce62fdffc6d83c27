#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/File.h"

namespace kivo::oneclick {
namespace {

constexpr std::size_t kCopyChunk = 1 << 20;

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

OutputFile::~OutputFile() {
  if (m_fd >= 0) close(m_fd);
  if (!m_tempPath.empty()) unlink(m_tempPath.c_str());
}

bool OutputFile::Create(const std::string& path, unsigned mode, std::string* error) {
  m_path = path;
  m_tempPath = path + ".partial";
  m_fd = open(m_tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (m_fd < 0) {
    *error = SystemError(m_tempPath);
    m_tempPath.clear();
    return false;
  }
  // The umask must not take the execute bits away from a program.
  if (fchmod(m_fd, mode) != 0) {
    *error = SystemError(m_tempPath);
    return false;
  }
  return true;
}

bool OutputFile::Write(const void* data, std::size_t len, std::string* error) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = write(m_fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = SystemError(m_tempPath);
      return false;
    }
    p += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

bool OutputFile::CopyFrom(const platform::File& in, const std::string& inPath,
                          std::uint64_t size, std::string* error) {
  std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kCopyChunk)));
  for (std::uint64_t done = 0; done < size;) {
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kCopyChunk));
    std::int64_t got = in.ReadAt(done, buffer.data(), chunk);
    if (got != static_cast<std::int64_t>(chunk)) {
      *error = inPath + ": cannot be read whole (did it change while packing?)";
      return false;
    }
    if (!Write(buffer.data(), chunk, error)) return false;
    done += chunk;
  }
  return true;
}

bool OutputFile::Commit(std::string* error) {
  const int fd = m_fd;
  m_fd = -1;
  if (close(fd) != 0) {
    *error = SystemError(m_tempPath);
    return false;
  }
  if (std::rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
    *error = SystemError(m_path);
    return false;
  }
  m_tempPath.clear();
  return true;
}

}  // namespace kivo::oneclick
