#include "firmware/OctalSize.h"

#include <limits>

namespace kivo {

std::optional<std::uint64_t> ReadOctalSize64(const unsigned char (&field)[kTarSizeFieldBytes]) {
  // At most eleven digits come before the NUL, so the value stays below 8^11 and
  // cannot overflow.
  std::uint64_t value = 0;
  for (unsigned char c : field) {
    if (c == 0) return value;
    if (c < '0' || c > '7') return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
  }
  return std::nullopt;  // no terminator
}

std::optional<std::uint32_t> ReadOctalSize32(const unsigned char (&field)[kTarSizeFieldBytes]) {
  std::optional<std::uint64_t> value = ReadOctalSize64(field);
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

}  // namespace kivo
