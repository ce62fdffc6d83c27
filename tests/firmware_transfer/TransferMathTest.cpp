// Block, packet and transfer-unit arithmetic, and the SMD size requests.
#include <gtest/gtest.h>

#include "firmware/SmdRequest.h"
#include "firmware/TransferUnits.h"

namespace kivo {
namespace {

using namespace transfer;

// AnnouncedSize rounds the block up to whole packets. 16385 bytes with 16384-byte packets becomes
// 32768, in 2 packets. One byte with 1 MiB packets becomes a full 1048576-byte packet. With 1-byte
// packets, 5 bytes go as 5 packets.
TEST(TransferMath, AnnouncedSizeAndPacketsFollowThePacketSize) {
  struct Row {
    std::uint32_t packet, block, announced;
    std::uint64_t packets;
  };
  const Row rows[] = {
      {16384, 10000, 16384, 1},        {16384, 16384, 16384, 1},
      {16384, 16385, 32768, 2},        {16384, 1, 16384, 1},
      {131072, k30MiB, k30MiB, 240},   {131072, 10 * k1MiB, 10 * k1MiB, 80},
      {1048576, 1, 1048576, 1},        {1048576, 2621440 - 2097152, 1048576, 1},
      {1, 5, 5, 5},                    {16384, kModemBlock, kModemBlock, 6400},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "P " << r.packet << " B " << r.block);
    // PacketShift turns the packet size into the exponent that AnnouncedSize rounds with.
    const std::uint32_t a = AnnouncedSize(r.block, PacketShift(r.packet));
    EXPECT_EQ(a, r.announced);
    EXPECT_EQ(PacketCount(r.block, r.packet), r.packets);
    // The packets carry exactly the announced bytes.
    EXPECT_EQ(PacketCount(r.block, r.packet) * r.packet, a);
  }
}

// A view is used only when at least two transfers run and the piece is between 524288 bytes and
// kMappedSpan, both ends included. 524287 bytes and kMappedSpan + 1 both fall outside.
TEST(TransferMath, OnlyLargePiecesWhileSeveralDevicesAreWrittenLeaveFromAView) {
  struct Row {
    std::uint32_t length;
    int transfers;
    bool mapped;
  };
  const Row rows[] = {
      {k1MiB, 1, false},          {k1MiB, 2, true},           {k1MiB, 8, true},
      {524288, 8, true},          {524287, 8, false},         {131072, 8, false},
      {kMappedSpan, 8, true},     {kMappedSpan + 1, 8, false}, {k30MiB, 8, false},
      {k1MiB, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.length << " with " << r.transfers);
    EXPECT_EQ(SendsFromMapping(r.length, r.transfers), r.mapped);
  }
}

// PacketShift gives the floor of log2. 3000 gives 11, because 2048 ≤ 3000 < 4096. 0 gives 0 rather
// than failing.
TEST(TransferMath, PacketShiftIsTheLargestPowerNotAbove) {
  const std::pair<std::uint32_t, unsigned> rows[] = {
      {0, 0}, {1, 0}, {2, 1}, {3, 1}, {3000, 11}, {16384, 14}, {16385, 14}, {0x80000000u, 31},
      {0xFFFFFFFFu, 31}};
  for (auto [packet, shift] : rows) EXPECT_EQ(PacketShift(packet), shift) << packet;
  EXPECT_TRUE(IsPowerOfTwo(16384));
  EXPECT_FALSE(IsPowerOfTwo(0));
  EXPECT_FALSE(IsPowerOfTwo(12000));
}

// For device type 0, the expected units fit this rule: with 128-byte sectors, b bytes form b / 128
// sectors, and 800 of those sectors are grouped. 4096 bytes is 32 sectors, 800 / 32 = 25, so the
// unit is 4096 × 1024 × 25. Attribute 1 adds b / 32 to the block size (128 becomes 132, 4096
// becomes 4224).
TEST(TransferMath, TransferUnitByDeviceType) {
  struct Row {
    std::int32_t deviceType, blockSize, attributes;
    std::uint32_t unit;
  };
  const Row rows[] = {
      {1, 0, 0, k30MiB},
      {2, 0, 0, k30MiB},
      {8, 0, 0, k30MiB},
      {6, 0, 0, k4MiB},
      {7, 0, 0, k1MiB},
      {3, 0, 0, 0},
      {4, 0, 0, 0},
      {5, 0, 0, 0},
      {9, 0, 0, 0},
      {-1, 0, 0, 0},
      // Device type 0: from the partition's block size.
      {0, 256, 0, 104857600},
      {0, 128, 1, 132u * 1024 * 800},
      {0, 4096, 0, 4096u * 1024 * 25},
      {0, 4096, 1, (4096u + 128) * 1024 * 25},
      {0, 102400, 0, 102400u * 1024},
      {0, 127, 0, 0},       // below one sector: would divide by zero
      {0, 0, 0, 0},
      {0, -128, 0, 0},      // a huge unsigned size: no whole group
      {0, 102528, 0, 0},    // 801 sectors: 800 / b is 0
  };
  for (const Row& r : rows) {
    ImageEntry image;
    image.deviceType = r.deviceType;
    image.blockSize = r.blockSize;
    image.attributes = r.attributes;
    EXPECT_EQ(TransferUnit(image), r.unit)
        << "type " << r.deviceType << " block size " << r.blockSize << " attr " << r.attributes;
  }
}

// -1 ends the download, any non-negative word asks for that many bytes, and 0 is allowed. Every
// other negative word is refused. SmdPieceSize is capped by both its arguments and by kSmdPiece,
// so a second argument of 0 gives 0.
TEST(TransferMath, SmdRequestsAndPieces) {
  struct Row {
    std::int32_t word;
    SmdRequest::Kind kind;
    std::uint32_t count;
  };
  const Row rows[] = {
      {-1, SmdRequest::kDone, 0},       {0, SmdRequest::kBytes, 0},
      {10, SmdRequest::kBytes, 10},     {0x7FFFFFFF, SmdRequest::kBytes, 0x7FFFFFFFu},
      {-2, SmdRequest::kRefused, 0},    {INT32_MIN, SmdRequest::kRefused, 0},
  };
  for (const Row& r : rows) {
    unsigned char bytes[kSmdRequestSize];
    protocol::PutLe32(bytes, r.word);
    const SmdRequest q = DecodeSmdRequest(bytes);
    EXPECT_EQ(q.kind, r.kind) << r.word;
    EXPECT_EQ(q.count, r.count) << r.word;
  }
  EXPECT_EQ(SmdPieceSize(2621440, 1 << 30), kSmdPiece);
  EXPECT_EQ(SmdPieceSize(524288, 1 << 30), 524288u);
  EXPECT_EQ(SmdPieceSize(10, 4), 4u);
  EXPECT_EQ(SmdPieceSize(10, 0), 0u);
}

}  // namespace
}  // namespace kivo
