// UTF-8 helpers for texts whose visible length is limited.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Copies at most maxChars characters of text into out (capacity outBytes, which
// must hold maxChars * 4 + 1), never cutting inside a character, and terminates it.
// Returns the number of bytes written before the terminator.
std::size_t CopyUtf8Chars(std::string_view text, std::size_t maxChars, char* out,
                          std::size_t outBytes);

// Length in bytes of the longest prefix of text that holds at most maxChars
// characters and ends on a character boundary.
std::size_t Utf8PrefixBytes(std::string_view text, std::size_t maxChars);

}  // namespace platform
