#include "firmware/CMD5.h"

#include <openssl/evp.h>

#include <memory>

#include "firmware/CMD5Reader.h"

namespace kivo {
namespace {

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
                             std::uint64_t length, bool* shortRead) const {
  if (shortRead != nullptr) *shortRead = false;
  EvpContext ctx(EVP_MD_CTX_new());
  if (!ctx || size == 0 || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return {};

  {
    CMD5Reader reader(fd, buffer, size, length);
    const unsigned char* data = nullptr;
    std::size_t len = 0;
    while (reader.Next(&data, &len)) {
      if (EVP_DigestUpdate(ctx.get(), data, len) != 1) return {};
    }
    if (shortRead != nullptr) *shortRead = reader.ShortRead();
  }

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLen = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &digestLen) != 1) return {};
  return HexUpper(digest, digestLen);
}

}  // namespace kivo
