#include "firmware/CMD5.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/FileRead.h"

namespace kivo {
namespace {

// Each piece is hashed right after it is read, while it is still in the processor's
// cache. Reading every piece into the same place keeps the touched memory small:
// walking the whole buffer costs more in page faults and cache misses than it saves.
constexpr std::size_t kPieceBytes = 256 * 1024;

struct EvpContextDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using EvpContext = std::unique_ptr<EVP_MD_CTX, EvpContextDeleter>;

std::string HexUpper(const unsigned char* bytes, unsigned count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(count * 2, '0');
  for (unsigned i = 0; i < count; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace

std::string CMD5::FileDigest(int fd, unsigned char* buffer, std::size_t size,
                             std::uint64_t length, bool* shortRead,
                             const FileBytesSink& alsoTo) const {
  if (shortRead != nullptr) *shortRead = false;
  EvpContext ctx(EVP_MD_CTX_new());
  if (!ctx || size == 0 || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return {};

  const std::size_t piece = std::min(size, kPieceBytes);
  for (std::uint64_t done = 0; done < length;) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece, length - done));
    std::size_t got = platform::ReadPiece(fd, buffer, want).count;
    if (got < want) {
      // Missing bytes count as zeros, so that the digest still covers `length`.
      std::memset(buffer + got, 0, want - got);
      if (shortRead != nullptr) *shortRead = true;
    }
    if (EVP_DigestUpdate(ctx.get(), buffer, want) != 1) return {};
    if (alsoTo) alsoTo(buffer, want);
    done += want;
  }

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLen = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &digestLen) != 1) return {};
  return HexUpper(digest, digestLen);
}

}  // namespace kivo
