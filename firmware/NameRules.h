// Name tests shared by the package readers, the file analysis step and the
// one-click packer: ASCII suffixes and names compared ignoring case. Pure functions.
#pragma once

#include <string_view>

namespace kivo {

// True when name ends in suffix, ASCII letters compared ignoring case.
bool HasSuffixIgnoringCase(std::string_view name, std::string_view suffix);
// True when a equals b, ASCII letters compared ignoring case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace kivo
