// The partition table as a device holds it and as .pit files store it: a 28-byte
// header whose second word is the entry count, then 132-byte entries; numbers are
// signed 32-bit little-endian. PitTable is a checked view over bytes the caller
// owns: Parse accepts a table only when its size holds the header and every entry
// it announces, so nothing reads past the table. Plain data; no threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "firmware/ImageEntry.h"

namespace kivo {

// One entry as the station uses it. fileName holds up to 32 bytes and always ends
// in a terminator, so a name that fills the whole field is 32 characters long and
// can never equal an image name (at most 31).
struct PitEntry {
  std::int32_t binaryType = 0;
  std::int32_t deviceType = 0;
  std::int32_t partitionId = 0;
  std::int32_t attributes = 0;
  std::int32_t blockSize = 0;
  std::int32_t blockCount = 0;
  char partitionName[kImageNameSize + 1] = {};
  char fileName[kImageNameSize + 1] = {};
};

class PitTable {
 public:
  static constexpr std::size_t kHeaderSize = 28;
  static constexpr std::size_t kEntryCountOffset = 4;
  static constexpr std::size_t kEntrySize = 132;
  static constexpr std::size_t kBinaryTypeOffset = 0;
  static constexpr std::size_t kDeviceTypeOffset = 4;
  static constexpr std::size_t kPartitionIdOffset = 8;
  static constexpr std::size_t kAttributesOffset = 12;
  static constexpr std::size_t kUpdateAttributesOffset = 16;
  static constexpr std::size_t kBlockSizeOffset = 20;
  static constexpr std::size_t kBlockCountOffset = 24;
  static constexpr std::size_t kPartitionNameOffset = 36;
  static constexpr std::size_t kFileNameOffset = 68;
  static constexpr std::size_t kAuxFileNameOffset = 100;
  static constexpr std::size_t kNameSize = 32;
  // No device's table comes near this; larger sizes are refused before allocating.
  static constexpr std::size_t kMaxSize = 1 << 20;
  // A device sends its table in pieces of this size, the last one shorter.
  static constexpr std::size_t kTransferBlock = 500;

  // True when size is one a table can have: a header's worth and at most kMaxSize.
  static bool IsAcceptableSize(std::int64_t size);
  // The pieces a table of size (> 0) bytes is read in, and the length of piece i.
  static std::size_t TransferBlockCount(std::size_t size);
  static std::size_t TransferBlockLength(std::size_t size, std::size_t index);

  // Views data; false (and an empty view) when the size is not acceptable, the
  // entry count is negative, or the entries run past size.
  [[nodiscard]] bool Parse(const unsigned char* data, std::size_t size);
  int Count() const { return m_count; }
  // Entry i, 0 <= i < Count().
  PitEntry Entry(int i) const;

 private:
  const unsigned char* m_data = nullptr;
  int m_count = 0;
};

}  // namespace kivo
