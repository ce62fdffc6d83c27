// The size field of a tar header (12 bytes of ASCII octal digits ended by a NUL),
// read in the two widths the package readers use. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kivo {

constexpr std::size_t kTarSizeFieldBytes = 12;

// The value of the octal digits before the first NUL of field (an empty field is
// 0). nullopt when the twelve bytes hold no NUL, or when a byte before it is not a
// digit 0-7 (spaces, signs and the base-256 form included).
[[nodiscard]] std::optional<std::uint64_t> ReadOctalSize64(const unsigned char (&field)[kTarSizeFieldBytes]);

// The same value as a 32-bit size; nullopt also when it does not fit in 32 bits.
[[nodiscard]] std::optional<std::uint32_t> ReadOctalSize32(const unsigned char (&field)[kTarSizeFieldBytes]);

}  // namespace kivo
