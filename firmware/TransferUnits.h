// The sizes of the block transfer: how much of an image one announcement covers
// (by the partition's device type), the announced size of a block and the packets
// that carry it. Pure functions; no threads.
#pragma once

#include <cstdint>

#include "firmware/ImageEntry.h"

namespace kivo::transfer {

constexpr std::uint32_t k30MiB = 31457280;
constexpr std::uint32_t k4MiB = 4194304;
constexpr std::uint32_t k1MiB = 1048576;
// Block size of the modem (CP) transfers, whatever the device type.
constexpr std::uint32_t kModemBlock = 104857600;
// Largest piece of one SMD send.
constexpr std::uint32_t kSmdPiece = 1048576;

// The largest block of image that one announcement may cover; 0 when the image's
// device type (or, for device type 0, its block size) has no unit.
std::uint32_t TransferUnit(const ImageEntry& image);

// The largest s with 2^s <= packetSize (0 for 0 and 1).
unsigned PacketShift(std::uint32_t packetSize);

// The block size rounded up to a multiple of 2^shift, in 32-bit arithmetic as the
// device computes it.
std::uint32_t AnnouncedSize(std::uint32_t blockBytes, unsigned shift);

// Packets of packetSize (> 0) needed for blockBytes.
std::uint64_t PacketCount(std::uint64_t blockBytes, std::uint32_t packetSize);

constexpr bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Whether a piece of length bytes leaves from a mapped view of its file (one send
// from memory) rather than with sendfile, while transfers sessions of this process
// (this one included) are in their download step: pieces of 512 KiB to 4 MiB, and
// only while more than one device is written.
bool SendsFromMapping(std::uint32_t length, int transfers);
// How much of a file one mapped view covers.
constexpr std::uint32_t kMappedSpan = 4194304;

// The largest packet size: the largest power of two that the signed 32-bit word of
// the packet-size request (100/5) carries.
constexpr std::uint32_t kMaxPacketSize = std::uint32_t{1} << 30;

// A packet size a run can use: a power of two from 1 to kMaxPacketSize. Any other
// size would make the device count the announced size in other units than the
// packets it receives.
constexpr bool IsUsablePacketSize(std::int64_t v) {
  return v > 0 && v <= std::int64_t{kMaxPacketSize} && IsPowerOfTwo(static_cast<std::uint32_t>(v));
}

}  // namespace kivo::transfer
