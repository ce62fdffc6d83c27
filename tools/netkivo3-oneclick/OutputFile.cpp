/*
 * Writes the output under path + '.partial' and moves it to its name only in Commit, which closes
 * the file and renames it over anything already there. Commit clears m_tempPath on success, and
 * the destructor unlinks whatever temporary path is still set, so a failed or abandoned run leaves
 * nothing behind. Call Create first, then Write or CopyFrom any number of times, then Commit.
 */
#include "OutputFile.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/File.h"

namespace kivo::oneclick {
namespace {

constexpr std::size_t kCopyChunk = 1 << 20;

std::string SystemError(const std::string& what, int reason) {
  return what + ": " + std::strerror(reason);
}

}  // namespace

OutputFile::~OutputFile() {
  // An unfinished output is thrown away, so how its close went does not matter.
  (void)m_file.Close();
  if (!m_tempPath.empty()) unlink(m_tempPath.c_str());
}

bool OutputFile::Create(const std::string& path, unsigned mode, std::string* error) {
  m_path = path;
  m_tempPath = path + ".partial";
  if (const int reason = m_file.Create(m_tempPath, mode); reason != 0) {
    *error = SystemError(m_tempPath, reason);
    // Nothing was created, so the destructor must not unlink a file of that name.
    m_tempPath.clear();
    return false;
  }
  // The umask must not take the execute bits away from a program.
  if (const int reason = m_file.SetMode(mode); reason != 0) {
    *error = SystemError(m_tempPath, reason);
    return false;
  }
  return true;
}

bool OutputFile::Write(const void* data, std::size_t len, std::string* error) {
  if (const int reason = m_file.Write(data, len); reason != 0) {
    *error = SystemError(m_tempPath, reason);
    return false;
  }
  return true;
}

bool OutputFile::CopyFrom(const platform::File& in, const std::string& inPath,
                          std::uint64_t size, std::string* error) {
  // One buffer of at most 1 MiB serves every chunk; a size of 0 gives an empty buffer and no
  // reads.
  std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kCopyChunk)));
  for (std::uint64_t done = 0; done < size;) {
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kCopyChunk));
    std::int64_t got = in.ReadAt(done, buffer.data(), chunk);
    // A short read, for example when the input shrank after it was measured, fails the copy rather
    // than leaving a gap.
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
  if (const int reason = m_file.Close(); reason != 0) {
    *error = SystemError(m_tempPath, reason);
    return false;
  }
  std::error_code moved;
  std::filesystem::rename(m_tempPath, m_path, moved);
  if (moved) {
    *error = SystemError(m_path, moved.value());
    return false;
  }
  m_tempPath.clear();
  return true;
}

}  // namespace kivo::oneclick
