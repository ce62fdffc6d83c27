// A read-only file with 64-bit positions, closed when the object goes away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens path for reading; 0, or why it cannot be opened (EISDIR for a folder).
  [[nodiscard]] int Open(const std::string& path);
  // The same, but a folder opens too (its reads then fail with EISDIR): for a reader
  // that reports a failed read in its own words.
  [[nodiscard]] int OpenAllowingFolder(const std::string& path);
  // Open as a step: false (errno kept) when it cannot be opened or is a folder.
  [[nodiscard]] bool OpenRead(const std::string& path);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  int Descriptor() const { return m_fd; }

  // Size in bytes, or -1 on error (*error, when given, then says why).
  [[nodiscard]] std::int64_t Size(int* error = nullptr) const;
  // Reads up to len bytes at offset; returns the count (short only at the end of
  // the file) or -1 on error.
  [[nodiscard]] std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t len) const;

 private:
  int m_fd = -1;
};

}  // namespace platform
