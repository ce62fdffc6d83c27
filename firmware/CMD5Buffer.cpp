/*
 * Maps anonymous memory in the constructor and unmaps it in the destructor; zero bytes or a failed
 * mapping leave Data() null.
 */
#include "firmware/CMD5Buffer.h"

#include <sys/mman.h>

namespace kivo {

CMD5Buffer::CMD5Buffer(std::size_t bytes) {
  if (bytes == 0) return;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  m_pData = static_cast<unsigned char*>(p);
  m_nSize = bytes;
}

CMD5Buffer::~CMD5Buffer() {
  if (m_pData != nullptr) ::munmap(m_pData, m_nSize);
}

}  // namespace kivo
