/*
 * Walks UTF-8 text by its lead bytes to find byte prefixes that never split a character, and
 * copies such a prefix into a terminated buffer.
 */
#include "platform/Utf8.h"

#include <cstring>

namespace platform {

std::size_t Utf8PrefixBytes(std::string_view text, std::size_t maxChars) {
  std::size_t pos = 0;
  std::size_t chars = 0;
  while (pos < text.size() && chars < maxChars) {
    auto lead = static_cast<unsigned char>(text[pos]);
    // The length comes from the lead byte alone. For 0xC3, the first byte of "é", shifting right
    // by 5 gives 0x6, so the length is two. Continuation bytes are not checked.
    std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                    : (lead >> 3) == 0x1E ? 4 : 1;  // a stray byte counts as one
    if (pos + len > text.size()) break;  // a character cut short at the end is dropped
    pos += len;
    ++chars;
  }
  return pos;
}

std::size_t CopyUtf8Chars(std::string_view text, std::size_t maxChars, char* out,
                          std::size_t outBytes) {
  if (outBytes == 0) return 0;
  std::size_t n = Utf8PrefixBytes(text, maxChars);
  // If the prefix is longer than the buffer, it is counted again within the outBytes - 1 bytes
  // that leave room for the terminator.
  if (n > outBytes - 1) n = Utf8PrefixBytes(text.substr(0, outBytes - 1), maxChars);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return n;
}

}  // namespace platform
