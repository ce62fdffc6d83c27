// The phone's partition table: rows built from options, tables loaded from bytes
// that may lie about their size, and the block limits per device type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/Protocol.h"
#include "tools/netkivo3-phone/PhonePit.h"

namespace kivo::phone {
namespace {

TEST(PhonePit, BuiltRowsAreNumberedAndServedAsTheyAreRead) {
  PhonePit pit;
  std::string error;
  // Each row is name, file, device type and an optional id.
  ASSERT_TRUE(pit.Add({"BOOT", "boot.img", 2, std::nullopt}, &error)) << error;
  ASSERT_TRUE(pit.Add({"SYSTEM", "system.img", 0, 40}, &error)) << error;
  ASSERT_TRUE(pit.Add({"CACHE", "cache.img", 7, std::nullopt}, &error)) << error;
  // The table is a header followed by one fixed-size row per entry.
  EXPECT_EQ(pit.Bytes().size(), PhonePit::kHeaderSize + 3 * PhonePit::kRowSize);
  // The row count is a little-endian 32-bit word at offset 4.
  EXPECT_EQ(protocol::GetLe32(pit.Bytes().data() + 4), 3);

  // What the station reads back is what the phone holds.
  PhonePit copy;
  ASSERT_TRUE(copy.Load(pit.Bytes(), &error)) << error;
  ASSERT_EQ(copy.Rows().size(), 3u);
  // The rows given no id get 1 and 3, their 1-based positions, while the middle row keeps 40.
  EXPECT_EQ(copy.Rows()[0].partitionId, 1);
  EXPECT_EQ(copy.Rows()[1].partitionId, 40);
  EXPECT_EQ(copy.Rows()[2].partitionId, 3);
  EXPECT_EQ(copy.Rows()[1].partitionName, "SYSTEM");
  EXPECT_EQ(copy.Rows()[1].fileName, "system.img");
  EXPECT_EQ(copy.Rows()[2].deviceType, 7);
  ASSERT_NE(copy.FindById(40), nullptr);
  EXPECT_EQ(copy.FindById(40)->partitionName, "SYSTEM");
  // No row has id 2, because the second row took id 40.
  EXPECT_EQ(copy.FindById(2), nullptr);

  // Adding id 40 again is refused.
  EXPECT_FALSE(pit.Add({"DUP", "dup.img", 2, 40}, &error)) << "ids stay unique";
  // A 32-character name is also refused. Neither refusal adds a row.
  EXPECT_FALSE(pit.Add({std::string(32, 'N'), "x.img", 2, std::nullopt}, &error));
  EXPECT_EQ(pit.Rows().size(), 3u);
}

TEST(PhonePit, TablesThatDoNotHoldTheirRowsAreRefused) {
  // Builds a zero-filled table of the given size, with the count written at offset 4 when the size
  // allows it.
  auto table = [](std::size_t size, std::int32_t count) {
    std::vector<unsigned char> bytes(size, 0);
    if (size >= 8) protocol::PutLe32(bytes.data() + 4, count);
    return bytes;
  };
  struct Case {
    std::size_t size;
    std::int32_t count;
    bool ok;
  };
  // The header is 28 bytes and each row 132. Bytes left over after the rows are accepted. Refused
  // are a short header, a cut-off row, a negative count, a count the size cannot hold and a table
  // one byte over 1 MiB.
  const Case cases[] = {
      {28, 0, true},          {28 + 132, 1, true},  {28 + 132 + 5, 1, true},
      {27, 0, false},         {28 + 131, 1, false}, {28, -1, false},
      {28, 0x7fffffff, false}, {(1 << 20) + 1, 0, false},
  };
  for (const Case& c : cases) {
    PhonePit pit;
    std::string error;
    // A row is added first, so a refused load can be seen to keep it.
    ASSERT_TRUE(pit.Add({"KEEP", "keep.img", 2, std::nullopt}, &error));
    EXPECT_EQ(pit.Load(table(c.size, c.count), &error), c.ok) << c.size << " " << c.count;
    EXPECT_EQ(pit.Rows().size(), c.ok ? static_cast<std::size_t>(c.count) : 1u)
        << "a refused table leaves the old one";
  }
}

// A new row goes in after the existing rows and before the trailing bytes. The 0xAB byte moves
// from offset 160 to 292, and the count becomes 2.
TEST(PhonePit, RowsAddedToALoadedTableKeepItsTrailingBytes) {
  std::vector<unsigned char> bytes(28 + 132 + 4, 0);
  protocol::PutLe32(bytes.data() + 4, 1);
  bytes[28 + 132] = 0xAB;
  PhonePit pit;
  std::string error;
  ASSERT_TRUE(pit.Load(bytes, &error));
  ASSERT_TRUE(pit.Add({"EXTRA", "extra.img", 2, 7}, &error));
  ASSERT_EQ(pit.Bytes().size(), bytes.size() + 132);
  EXPECT_EQ(pit.Bytes()[28 + 2 * 132], 0xAB);
  EXPECT_EQ(protocol::GetLe32(pit.Bytes().data() + 4), 2);
}

// Only device type 0 depends on the block size and attributes. Types 1, 2, 6, 7 and 8 have fixed
// limits, and types 3 and -1 get 0.
TEST(PhonePit, BlockLimitFollowsTheDeviceType) {
  struct Case {
    std::int32_t deviceType, blockSize, attributes;
    std::uint32_t limit;
  };
  const Case cases[] = {
      {0, 256, 0, 104857600u},       {0, 128, 1, 132u * 1024u * 800u}, {0, 64, 0, 0},
      {0, 128 * 801, 0, 0},          {1, 0, 0, 30u << 20},             {2, 0, 0, 30u << 20},
      {8, 0, 0, 30u << 20},          {6, 0, 0, 4u << 20},              {7, 0, 0, 1u << 20},
      {3, 0, 0, 0},                  {-1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    PitRow row;
    row.deviceType = c.deviceType;
    row.blockSize = c.blockSize;
    row.attributes = c.attributes;
    EXPECT_EQ(BlockLimitOf(row), c.limit) << c.deviceType << "/" << c.blockSize;
  }
}

}  // namespace
}  // namespace kivo::phone
