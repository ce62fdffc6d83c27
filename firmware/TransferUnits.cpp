#include "firmware/TransferUnits.h"

namespace kivo::transfer {
namespace {

struct FixedUnit {
  std::int32_t deviceType;
  std::uint32_t unit;
};

constexpr FixedUnit kFixedUnits[] = {
    {1, k30MiB}, {2, k30MiB}, {8, k30MiB}, {6, k4MiB}, {7, k1MiB},
};

// Device type 0 derives its unit from the partition's block size: 800 groups of
// 128-byte sectors per kilobyte block, with 4 spare bytes per sector when
// attributes is 1.
std::uint32_t UnitFromBlockSize(const ImageEntry& image) {
  const std::uint32_t blockSize = static_cast<std::uint32_t>(image.blockSize);
  const std::uint32_t sectors = blockSize / 128;
  if (sectors == 0 || sectors > 800) return 0;  // no division by 0; 800/b would be 0
  const std::uint32_t perBlock = image.attributes == 1 ? blockSize + 4 * sectors : blockSize;
  const std::uint32_t groups = static_cast<std::uint32_t>(800 / static_cast<std::int32_t>(sectors));
  return perBlock * 1024u * groups;
}

}  // namespace

std::uint32_t TransferUnit(const ImageEntry& image) {
  if (image.deviceType == 0) return UnitFromBlockSize(image);
  for (const FixedUnit& u : kFixedUnits) {
    if (u.deviceType == image.deviceType) return u.unit;
  }
  return 0;
}

unsigned PacketShift(std::uint32_t packetSize) {
  unsigned s = 0;
  while (s < 31 && (std::uint64_t{1} << (s + 1)) <= packetSize) ++s;
  return s;
}

std::uint32_t AnnouncedSize(std::uint32_t blockBytes, unsigned shift) {
  return (((blockBytes - 1u) >> shift) + 1u) << shift;
}

std::uint64_t PacketCount(std::uint64_t blockBytes, std::uint32_t packetSize) {
  return (blockBytes + packetSize - 1) / packetSize;
}

// sendfile hands a socket 64 KiB at a time, and a device on the same machine is woken
// for each such part; a send from memory hands over the whole piece at once but
// copies it. With one device the processors are idle and the copy lies on the
// packet's path: sendfile is faster (2 GiB in 1 MiB packets: 0.68 s against 0.81 s).
// With eight, the processors are busy and the wake-ups cost more than the copy:
// 1 MiB packets went from 0.7 to 1.05 of a raw connection, 512 KiB from 0.36 to 0.74.
// Below 512 KiB sendfile was as fast or faster in both cases. Above 4 MiB a view
// would have to map more than its span, so memory would grow with the packet size.
bool SendsFromMapping(std::uint32_t length, int transfers) {
  return transfers > 1 && length >= 524288 && length <= kMappedSpan;
}

}  // namespace kivo::transfer
