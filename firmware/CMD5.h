// CMD5: the MD5 digest of a stretch of a file, streamed through a caller's buffer.
//
// Holds no state: every call starts a fresh digest (OpenSSL EVP), so one object may be
// used from any thread, and several threads may each use their own buffer at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kivo {

// Receives the bytes of a file in order as a digest reads them, on the reading thread:
// a second digest of the same read, so the file is not read again for it.
using FileBytesSink = std::function<void(const unsigned char* bytes, std::size_t count)>;

class CMD5 {
 public:
  virtual ~CMD5() = default;

  // Digest of the next `length` bytes read from descriptor fd's current position,
  // read through buffer[0, size) (size > 0) in pieces of at most 256 KiB. Bytes the file cannot deliver (it ends
  // early or a read fails) count as zeros, and *shortRead, when given, is set to
  // true; otherwise to false. Returns 32 upper-case hexadecimal digits, first digest
  // byte first, or an empty string if the digest engine itself fails. Each piece,
  // once read, also goes to alsoTo when it is set (zeros included after a short read).
  [[nodiscard]] std::string FileDigest(int fd, unsigned char* buffer, std::size_t size,
                         std::uint64_t length, bool* shortRead = nullptr,
                         const FileBytesSink& alsoTo = {}) const;
};

}  // namespace kivo
