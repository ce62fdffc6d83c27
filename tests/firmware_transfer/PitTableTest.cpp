// Reading a partition table safely and mapping images to its entries by name.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware/PitMapping.h"
#include "firmware/PitTable.h"
#include "firmware_transfer/TransferFiles.h"
#include "firmware_transfer/TransferFixture.h"

namespace kivo {
namespace {

using test::MakeImage;
using test::MakePitTable;
using test::PitRow;

// Each row hands Parse the first size bytes of a two-entry table. The table's 292 bytes are a
// 28-byte header plus two entries of 132 bytes each. Some rows also overwrite the entry count in
// the header. The sizes test both ends: a table may run longer than its entries but never shorter,
// and 1 MiB is accepted while one byte more is refused.
TEST(PitTable, ParseAcceptsOnlyTablesThatHoldTheirEntries) {
  const auto two = MakePitTable({{"a.img", "A", 1}, {"b.img", "B", 2}});  // 292 bytes
  struct Row {
    const char* what;
    std::size_t size;         // bytes handed to Parse
    std::int32_t count;       // entry count written into the header (-2: keep)
    bool ok;
  };
  const Row rows[] = {
      {"exact", two.size(), -2, true},
      {"longer than its entries", two.size() + 100, -2, true},
      {"no entries", 28, 0, true},
      {"empty", 0, -2, false},
      {"shorter than the header", 27, -2, false},
      {"second entry cut", two.size() - 1, -2, false},
      {"negative count", two.size(), -1, false},
      {"count beyond the size", two.size(), 3, false},
      {"count that wraps 32 bits", two.size(), 0x7FFFFFFF, false},
      {"over 1 MiB", (1 << 20) + 1, 0, false},
      {"1 MiB", 1 << 20, 0, true},
  };
  for (const Row& r : rows) {
    // The copy only grows, because of the max, and the new bytes are zeros. Rows such as "over 1
    // MiB" therefore get a zero-filled buffer of the full size, with the two real entries at its
    // start.
    std::vector<unsigned char> bytes = two;
    bytes.resize(std::max(bytes.size(), r.size), 0);
    // The entry count is the little-endian word at byte 4. The value -2 is the row's sign to keep
    // the count of 2 that MakePitTable wrote.
    if (r.count != -2) protocol::PutLe32(bytes.data() + 4, r.count);
    PitTable table;
    EXPECT_EQ(table.Parse(bytes.data(), r.size), r.ok) << r.what;
    // A failed parse must leave no entries behind, so no caller can read a half-parsed table.
    if (!r.ok) {
      EXPECT_EQ(table.Count(), 0) << r.what;
    }
  }
  EXPECT_FALSE(PitTable::IsAcceptableSize(-1));
  EXPECT_FALSE(PitTable::IsAcceptableSize(0));
}

// The row sets fileName "boot.img", partitionName "BOOT", and then partition id 5, device type 7,
// binary type 3, block size 256, attributes 1 and block count 99, in PitRow's field order. Each
// value is checked after the round trip through Parse.
TEST(PitTable, EntriesKeepEveryFieldAndTerminateNames) {
  auto bytes = MakePitTable({{"boot.img", "BOOT", 5, 7, 3, 256, 1, 99}});
  // A partition name that fills its whole field, with no terminator.
  std::memset(bytes.data() + 28 + PitTable::kPartitionNameOffset, 'P', 32);
  PitTable table;
  ASSERT_TRUE(table.Parse(bytes.data(), bytes.size()));
  ASSERT_EQ(table.Count(), 1);
  const PitEntry e = table.Entry(0);
  EXPECT_EQ(e.partitionId, 5);
  EXPECT_EQ(e.deviceType, 7);
  EXPECT_EQ(e.binaryType, 3);
  EXPECT_EQ(e.blockSize, 256);
  EXPECT_EQ(e.attributes, 1);
  EXPECT_EQ(e.blockCount, 99);
  EXPECT_STREQ(e.fileName, "boot.img");
  // The length is exactly 32, so Entry ends the name right after the full field instead of running
  // into the bytes that follow it.
  EXPECT_EQ(std::strlen(e.partitionName), 32u);
}

// Matching is by file name and ignores case. "BOOT.IMG" maps both "boot.img" in BL and "BOOT.IMG"
// in CSC, and "Cache.Img" maps "cache.img". In each list an entry takes only the first image of
// its name that is still unmapped, and kFailureValue marks an unmapped image.
TEST(PitMapping, FirstUnmappedImageOfTheNameTakesTheEntry) {
  std::array<test::ImageList, kRoleCount> lists;
  lists[ROLE_BL].push_back(MakeImage("boot.img", 0, 10, protocol::kFailureValue));
  lists[ROLE_AP].push_back(MakeImage("system.img", 0, 10, protocol::kFailureValue));
  lists[ROLE_AP].push_back(MakeImage("system.img", 0, 10, protocol::kFailureValue));
  lists[ROLE_AP].push_back(MakeImage("cache.img", 0, 10, protocol::kFailureValue));
  lists[ROLE_AP].push_back(MakeImage("user.img", 0, 10, protocol::kFailureValue));
  lists[ROLE_CSC].push_back(MakeImage("BOOT.IMG", 0, 10, protocol::kFailureValue));
  // A name that fills the whole field matches no image, not even its first 31
  // characters.
  const std::string longName(32, 'x');
  // The image's name is the first 31 characters of the 32-character entry name.
  lists[ROLE_UMS].push_back(MakeImage(longName.substr(0, 31), 0, 10, protocol::kFailureValue));

  auto bytes = MakePitTable({{"BOOT.IMG", "BOOT", 3, 1, 0, 0, 0, 0},
                             {"system.img", "SYSTEM", 9, 2, 1, 0, 0, 0},
                             {"Cache.Img", "CACHE", 11, 6, 0, 0, 0, 0},
                             {longName, "LONG", 12}});
  PitTable table;
  ASSERT_TRUE(table.Parse(bytes.data(), bytes.size()));
  MapPitTable(table, lists);

  EXPECT_EQ(lists[ROLE_BL][0]->partitionId, 3);
  EXPECT_STREQ(lists[ROLE_BL][0]->partitionName, "BOOT");
  EXPECT_EQ(lists[ROLE_CSC][0]->partitionId, 3);  // the same name maps in every list
  EXPECT_EQ(lists[ROLE_AP][0]->partitionId, 9);
  EXPECT_EQ(lists[ROLE_AP][0]->deviceType, 2);
  EXPECT_EQ(lists[ROLE_AP][0]->binaryType, 1);
  EXPECT_EQ(lists[ROLE_AP][1]->partitionId, protocol::kFailureValue);  // one entry, one image
  EXPECT_EQ(lists[ROLE_AP][2]->partitionId, 11);
  EXPECT_EQ(lists[ROLE_AP][2]->deviceType, 6);
  EXPECT_EQ(lists[ROLE_AP][3]->partitionId, protocol::kFailureValue);  // no entry
  EXPECT_EQ(lists[ROLE_UMS][0]->partitionId, protocol::kFailureValue);

  // A second entry of the name maps the second image.
  auto more = MakePitTable({{"system.img", "SYSTEM2", 10}});
  // Parsing again replaces the table's contents, so Entry(0) is now the "SYSTEM2" row with id 10.
  ASSERT_TRUE(table.Parse(more.data(), more.size()));
  // MapPitEntry returns true when it mapped an image. The first "system.img" already holds id 9,
  // so the second one takes the entry.
  EXPECT_TRUE(MapPitEntry(lists[ROLE_AP], table.Entry(0)));
  EXPECT_EQ(lists[ROLE_AP][1]->partitionId, 10);
  EXPECT_FALSE(MapPitEntry(lists[ROLE_AP], table.Entry(0)));  // nothing left to take it
}

}  // namespace
}  // namespace kivo
