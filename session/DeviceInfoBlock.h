// Reading a device information block (magic, entry table, texts) without ever
// reading outside it. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace kivo {

struct DeviceInfoLine {
  enum Kind { kBadMagic, kModel, kSerial, kUnknownType } kind;
  unsigned word = 0;      // the wrong magic, or the unknown type
  std::string_view text;  // model name or serial number (inside the block)
};

// True when a size announced by the device may be fetched: not negative, a whole
// number of 500-byte pieces, and at most 1 MiB.
bool IsAcceptableInfoSize(std::int32_t size);

// Calls line once per entry, in block order; returns false (after one kBadMagic
// line) when the magic is wrong. Entries reaching past the end stop the walk; a text
// starting outside the block gives no line; a text without terminator ends at the
// block's end.
[[nodiscard]] bool ParseDeviceInfoBlock(const unsigned char* block, std::size_t size,
                          const std::function<void(const DeviceInfoLine&)>& line);

}  // namespace kivo
