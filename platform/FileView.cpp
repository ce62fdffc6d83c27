#include "platform/FileView.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace platform {
namespace {

std::uint64_t PageSize() {
  static const std::uint64_t size = [] {
    const long s = sysconf(_SC_PAGESIZE);
    return s > 0 ? static_cast<std::uint64_t>(s) : std::uint64_t{4096};
  }();
  return size;
}

}  // namespace

FileView::~FileView() { Release(); }

void FileView::Release() {
  if (m_base != nullptr) munmap(m_base, m_length);
  m_base = nullptr;
  m_length = 0;
  m_fd = -1;
}

const unsigned char* FileView::Bytes(int fd, std::uint64_t offset, std::size_t length,
                                     std::size_t span) {
  constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (fd < 0 || length == 0 || offset > kMaxOffset || length > kMaxOffset - offset) return nullptr;
  if (m_base != nullptr && fd == m_fd && offset >= m_offset &&
      offset + length <= m_offset + m_length) {
    return static_cast<const unsigned char*>(m_base) + (offset - m_offset);
  }
  Release();
  const std::uint64_t page = PageSize();
  const std::uint64_t start = offset / page * page;
  const std::uint64_t wanted = std::max<std::uint64_t>(offset + length - start, span);
  if (wanted > std::numeric_limits<std::size_t>::max() - page) return nullptr;
  const std::size_t size = static_cast<std::size_t>((wanted + page - 1) / page * page);
  // The mapping may reach past the file's end; a send that reaches those pages fails
  // with EFAULT. The pages of the range are read in now, not one fault at a time.
  void* base = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, static_cast<off_t>(start));
  if (base == MAP_FAILED) return nullptr;
  m_base = base;
  m_length = size;
  m_offset = start;
  m_fd = fd;
  return static_cast<const unsigned char*>(m_base) + (offset - m_offset);
}

}  // namespace platform
