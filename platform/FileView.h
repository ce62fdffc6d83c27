// A read-only mapping of part of an open file, so that file bytes can be handed to a
// system call (a socket send) without reading them into a buffer first. The mapping
// moves along the file as later ranges are asked for and goes away with the object.
//
// Only system calls may read the mapped bytes: when the file shrinks under the
// mapping, a page past its new end makes the call fail with EFAULT, where a read by
// the program itself would stop it with SIGBUS. Used by one thread at a time; the
// file must stay open while the view maps it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class FileView {
 public:
  FileView() = default;
  ~FileView();
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  // The address of the bytes [offset, offset + length) of fd, mapping span bytes
  // (at least the range, from the page that holds offset) when the current mapping
  // does not hold the range; nullptr when the system refuses the mapping (the caller
  // then sends the bytes another way). The address stays valid until the next call.
  [[nodiscard]] const unsigned char* Bytes(int fd, std::uint64_t offset, std::size_t length,
                                           std::size_t span);
  // Unmaps the current mapping, if any.
  void Release();

 private:
  void* m_base = nullptr;
  std::size_t m_length = 0;
  std::uint64_t m_offset = 0;  // of m_base in the file
  int m_fd = -1;
};

}  // namespace platform
