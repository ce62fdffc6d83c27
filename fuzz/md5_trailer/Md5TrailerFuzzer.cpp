// The package check on arbitrary files: the first input byte chooses the length of
// the file name (the payload boundary depends on it) and the read buffer's size, the
// rest is the file. The check must never read out of bounds, and it may pass only
// when the trailer really holds the payload's digest.
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "firmware/PackageMd5.h"

namespace {

// A private folder for the package file, removed when the fuzzer exits.
class Folder {
 public:
  Folder() {
    char pattern[] = "/tmp/kivo-md5-fuzz-XXXXXX";
    m_path = ::mkdtemp(pattern) != nullptr ? pattern : "";
  }
  ~Folder() {
    if (!m_path.empty()) ::rmdir(m_path.c_str());
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

bool TrailerHoldsDigest(const std::uint8_t* file, std::size_t size, std::size_t nameLength) {
  auto payload = kivo::Md5PayloadLength(size, std::string(nameLength, 'x'));
  if (!payload) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(file, *payload, digest, &len, EVP_md5(), nullptr) != 1) return false;
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned i = 0; i < len; ++i) {
    auto hi = static_cast<char>(std::tolower(file[*payload + 2 * i]));
    auto lo = static_cast<char>(std::tolower(file[*payload + 2 * i + 1]));
    if (hi != kHex[digest[i] >> 4] || lo != kHex[digest[i] & 0x0F]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t nameLength = 5 + data[0] % 32;  // "x.md5" and longer
  const std::size_t bufferBytes = 1 + static_cast<std::size_t>(data[0]) * 37;
  const std::uint8_t* file = data + 1;
  const std::size_t fileSize = size - 1;

  static const Folder folder;
  if (folder.Path().empty()) return 0;
  const std::string path = folder.Path() + "/" + std::string(nameLength - 4, 'p') + ".md5";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file), static_cast<std::streamsize>(fileSize));
    if (!out) return 0;
  }
  int lines = 0;
  bool ok = kivo::VerifyPackageMd5(path, [&](const std::string&) { ++lines; }, bufferBytes);
  ::unlink(path.c_str());

  if (ok != TrailerHoldsDigest(file, fileSize, nameLength)) __builtin_trap();
  if (!ok && lines != 1) __builtin_trap();  // every failure after opening says why
  return 0;
}
