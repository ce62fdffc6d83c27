// The read buffer of one package check: anonymous memory mapped from the system when
// the check starts and unmapped when the object goes away.
//
// Owned by one thread at a time; not copyable.
#pragma once

#include <cstddef>

namespace kivo {

class CMD5Buffer {
 public:
  // Maps `bytes` of zeroed read/write memory; Data() is null when that fails.
  explicit CMD5Buffer(std::size_t bytes);
  ~CMD5Buffer();

  CMD5Buffer(const CMD5Buffer&) = delete;
  CMD5Buffer& operator=(const CMD5Buffer&) = delete;

  unsigned char* Data() const { return m_pData; }
  std::size_t Size() const { return m_nSize; }

 private:
  unsigned char* m_pData = nullptr;
  std::size_t m_nSize = 0;
};

}  // namespace kivo
