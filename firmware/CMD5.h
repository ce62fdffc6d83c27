// CMD5: the MD5 digest of a stretch of a file, streamed through a caller's buffer.
//
// Holds no state: every call starts a fresh digest (OpenSSL EVP), so one object may be
// used from any thread, and several threads may each use their own buffer at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kivo {

class CMD5 {
 public:
  virtual ~CMD5() = default;

  // Digest of the next `length` bytes read from descriptor fd's current position,
  // read through buffer[0, size) (size > 0) in pieces of at most 256 KiB. Bytes the file cannot deliver (it ends
  // early or a read fails) count as zeros, and *shortRead, when given, is set to
  // true; otherwise to false. Returns 32 upper-case hexadecimal digits, first digest
  // byte first, or an empty string if the digest engine itself fails.
  std::string FileDigest(int fd, unsigned char* buffer, std::size_t size,
                         std::uint64_t length, bool* shortRead = nullptr) const;
};

}  // namespace kivo
