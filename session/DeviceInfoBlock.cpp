/*
 * Checks the size a device announces for its information block, then walks a fetched block. Each
 * model, serial, unknown-type or bad-magic finding goes to the caller's callback, with any text as
 * a view into the block. Every offset is compared with size before it is read.
 */
#include "session/DeviceInfoBlock.h"

#include <cstring>

#include "session/Protocol.h"

namespace kivo {

using namespace protocol;

bool IsAcceptableInfoSize(std::int32_t size) {
  // Example: 1000 is two 500-byte pieces and passes, 750 fails the modulus, and any negative size
  // fails first.
  return size >= 0 && size <= kInfoMaxSize && size % static_cast<std::int32_t>(kInfoPieceSize) == 0;
}

bool ParseDeviceInfoBlock(const unsigned char* block, std::size_t size,
                          const std::function<void(const DeviceInfoLine&)>& line) {
  if (size < 4 || static_cast<std::uint32_t>(GetLe32(block)) != kInfoMagic) {
    const unsigned word = size < 4 ? 0u : static_cast<unsigned>(GetLe32(block));
    line(DeviceInfoLine{DeviceInfoLine::kBadMagic, word, {}});
    return false;
  }
  // A block with the right magic that is too short for its header has no entries and still counts
  // as good.
  if (size < kInfoHeaderSize) return true;
  const auto count = static_cast<std::uint32_t>(GetLe32(block + 4));
  for (std::uint64_t i = 0; i < count; ++i) {
    // The offsets are 64-bit, so a huge count or text offset read from the device cannot wrap
    // below size.
    const std::uint64_t at = kInfoHeaderSize + kInfoEntrySize * i;
    if (at + kInfoEntrySize > size) break;
    const std::int32_t type = GetLe32(block + at);
    // Text offsets count from the end of the header, not from the start of the block.
    const std::uint64_t textAt = kInfoHeaderSize + static_cast<std::uint32_t>(GetLe32(block + at + 4));
    if (type != INFO_MODEL && type != INFO_SERIAL) {
      line(DeviceInfoLine{DeviceInfoLine::kUnknownType, static_cast<unsigned>(type), {}});
      continue;
    }
    if (textAt >= size) continue;
    const char* text = reinterpret_cast<const char*>(block + textAt);
    const std::size_t room = size - static_cast<std::size_t>(textAt);
    const void* nul = std::memchr(text, '\0', room);
    // Without a terminator the text runs to the end of the block, so the view never leaves it.
    const std::size_t len = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : room;
    line(DeviceInfoLine{type == INFO_MODEL ? DeviceInfoLine::kModel : DeviceInfoLine::kSerial, 0,
                        std::string_view(text, len)});
  }
  return true;
}

}  // namespace kivo
