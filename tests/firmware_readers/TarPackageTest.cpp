// ListTarPackage on packages made by GNU tar, and on hand-broken copies of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageWorkspace.h"
#include "ReaderSession.h"
#include "session/Protocol.h"
#include "session/WindowMessages.h"

namespace kivo::test {
namespace {

using Names = std::vector<std::string>;
// A member pointer, so ReaderSession::List can call this reader on a session.
constexpr Reader kTar = &DownloadSession::ListTarPackage;

class TarFormats : public ::testing::TestWithParam<const char*> {};

TEST_P(TarFormats, ListsMembersInArchiveOrderWithTheirOffsets) {
  PackageWorkspace ws;
  ws.MakeFile("boot.img", 1000, 3);
  ws.MakeFile("system.img", 512, 5);
  const std::string tar = ws.Tar("AP.tar", GetParam(), {"boot.img", "system.img"});
  ReaderSession s;
  const Listing l = s.List(kTar, tar, -1);
  ASSERT_TRUE(l.ok);
  // boot.img's header sits at 0 and its data at 512; 1000 bytes pad to 1024, so system.img's
  // header is at 1536 and its data at 2048.
  EXPECT_EQ(Describe(l.images), (Names{"boot.img@512+1000", "system.img@2048+512"}));
  EXPECT_EQ(s->TotalBytes(), 1512u);
  for (const auto& entry : l.images) {
    // The reader assigns no partition, so each entry keeps the failure value.
    EXPECT_EQ(entry->partitionId, protocol::kFailureValue);
    EXPECT_EQ(ReadBytes(tar, entry->dataOffset, entry->dataSize),
              ReadBytes(ws.Path(entry->fileName)));
  }
  EXPECT_FALSE(s->PitInPackage());
  EXPECT_TRUE(s.Lines().empty());
}

TEST_P(TarFormats, TakesAPartitionTableMemberAsThePackagesTable) {
  PackageWorkspace ws;
  for (const char* pitName : {"x.PIT", "table.pit", "a.Pit"}) {
    SCOPED_TRACE(pitName);
    ws.MakeFile(pitName, 700, 9);
    // The member is an image because only the extension marks a table.
    ws.MakeFile("pit.bin", 100, 2);  // "pit" elsewhere in the name: an image
    const std::string tar = ws.Tar("BL.tar", GetParam(), {"pit.bin", pitName});
    ReaderSession s;
    const Listing l = s.List(kTar, tar, -1);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(Describe(l.images), Names{"pit.bin@512+100"});
    EXPECT_EQ(s->TotalBytes(), 100u);
    EXPECT_TRUE(s->PitInPackage());
    // Finding a table member in the package also switches re-partitioning on in the session's
    // settings.
    EXPECT_EQ(s->Settings().RePartition, 1);
    EXPECT_EQ(s->PitSource(), tar);
    // pit.bin's header is at 0, its 100 bytes are padded to 512 at 512, and the table's header is
    // at 1024, so the table's data starts at 1536.
    EXPECT_EQ(s->PitOffset(), 512u + 512u + 512u);
    EXPECT_EQ(s->PitSize(), 700u);
    EXPECT_EQ(ReadBytes(tar, s->PitOffset(), s->PitSize()), ReadBytes(ws.Path(pitName)));
  }
}

INSTANTIATE_TEST_SUITE_P(GnuTar, TarFormats, ::testing::Values("ustar", "gnu"));

TEST(TarPackage, IgnoresTheUfsHeaderButCountsIt) {
  PackageWorkspace ws;
  ws.MakeFile("ufs_header.bin", 300);
  ws.MakeFile("userdata.img", 200);
  ReaderSession s;
  const Listing l =
      s.List(kTar, ws.Tar("AP.tar", "gnu", {"ufs_header.bin", "userdata.img"}), -1);
  ASSERT_TRUE(l.ok);
  // The 300-byte header occupies 512..812, padded to 1024, so userdata.img's data is at 1536;
  // TotalBytes still counts the ignored 300 bytes.
  EXPECT_EQ(Describe(l.images), Names{"userdata.img@1536+200"});
  EXPECT_EQ(s->TotalBytes(), 500u);
  // The log uses the fixed spelling UFS_Header.bin, not the member's lowercase name.
  EXPECT_EQ(s.Lines(), Names{Line(UM_LOG, "Ignore UFS_Header.bin")});
}

TEST(TarPackage, AnEmptyFirstNameEndsTheListing) {
  PackageWorkspace ws;
  ReaderSession s;
  // Twenty zero blocks: the first header has an empty name, so the listing ends at once and
  // succeeds with nothing listed.
  const Listing l = s.List(kTar, ws.WriteBytes("empty.tar", std::string(10240, '\0')), -1);
  EXPECT_TRUE(l.ok);
  EXPECT_TRUE(l.images.empty());
  EXPECT_EQ(s->TotalBytes(), 0u);
  EXPECT_TRUE(s.Lines().empty());
}

// 31 characters is the longest name accepted; 32 is refused below.
TEST(TarPackage, ANameOf31CharactersFits) {
  PackageWorkspace ws;
  const std::string name(31, 'n');
  ws.MakeFile(name, 10);
  ReaderSession s;
  const Listing l = s.List(kTar, ws.Tar("AP.tar", "ustar", {name}), -1);
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(Describe(l.images), Names{name + "@512+10"});
}

// A broken package: made by GNU tar from boot.img (1000 bytes) and system.img,
// then patched or cut.
struct BrokenCase {
  const char* name;
  std::string (*make)(PackageWorkspace& ws);
  const char* reason;  // the log line before the failure report
};

// Layout: boot.img's header at 0 and its data at 512..1512, then system.img's header at 1536 and
// its data at 2048.
std::string GoodTar(PackageWorkspace& ws) {
  ws.MakeFile("boot.img", 1000);
  ws.MakeFile("system.img", 512);
  return ws.Tar("AP.tar", "gnu", {"boot.img", "system.img"});
}

// The tar with bytes replaced at offset.
std::string Patched(PackageWorkspace& ws, std::size_t offset, const std::string& bytes) {
  std::string tar = ReadBytes(GoodTar(ws));
  // Overwrites in place, so the file keeps its length.
  tar.replace(offset, bytes.size(), bytes);
  return ws.WriteBytes("broken.tar", tar);
}

std::string Cut(PackageWorkspace& ws, std::size_t length) {
  return ws.WriteBytes("broken.tar", ReadBytes(GoodTar(ws)).substr(0, length));
}

std::string TarOfLongName(PackageWorkspace& ws, const char* format, std::size_t length) {
  ws.MakeFile(std::string(length, 'n'), 10);
  return ws.Tar("long.tar", format, {std::string(length, 'n')});
}

class BrokenTar : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenTar, IsRefusedAsUnsupported) {
  PackageWorkspace ws;
  const std::string tar = GetParam().make(ws);
  ReaderSession s;
  const Listing l = s.List(kTar, tar, -1);
  EXPECT_FALSE(l.ok);
  EXPECT_EQ(s.Lines(), (Names{Line(UM_LOG, GetParam().reason),
                              Line(UM_DOWNLOAD_FAIL, "Fail : Not supported files (Line: 278)", 1, 0)}));
  // Whatever was listed before the failure, the entry whose header starts at 1536 is never among
  // it.
  for (const auto& entry : l.images) EXPECT_STRNE(entry->fileName, "system.img");
}

// Offset 124 is the 12-byte size field of the first header, and 1750 octal is 1000. The cases fill
// the field with no terminator, end it with a space, pad it with leading spaces, or put a 9 into
// system.img's field. Other cases fill the 100-byte name without a terminator, or store a
// 120-character name as a GNU long-name record, whose own header and padded data push the member's
// header to 1024. The two cut cases keep 600 of boot.img's bytes, or end 100 bytes into
// system.img's header.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenTar,
    ::testing::Values(
        BrokenCase{"SizeWithoutTerminator",
                   [](PackageWorkspace& ws) { return Patched(ws, 124, "000000017500"); },
                   "an entry size is not a plain octal number (offset 0)"},
        BrokenCase{"SizeEndedBySpace",
                   [](PackageWorkspace& ws) { return Patched(ws, 124, "0000001750 "); },
                   "an entry size is not a plain octal number (offset 0)"},
        BrokenCase{"SizePaddedWithLeadingSpaces",
                   [](PackageWorkspace& ws) { return Patched(ws, 124, "       1750"); },
                   "an entry size is not a plain octal number (offset 0)"},
        BrokenCase{"SizeWithANonOctalDigit",
                   [](PackageWorkspace& ws) { return Patched(ws, 1536 + 124, "00000001090"); },
                   "an entry size is not a plain octal number (offset 1536)"},
        BrokenCase{"NameWithoutTerminator",
                   [](PackageWorkspace& ws) { return Patched(ws, 0, std::string(100, 'b')); },
                   "an entry name is longer than 31 characters (offset 0)"},
        BrokenCase{"NameOf32Characters",
                   [](PackageWorkspace& ws) { return TarOfLongName(ws, "ustar", 32); },
                   "an entry name is longer than 31 characters (offset 0)"},
        BrokenCase{"GnuLongNameRecord",
                   [](PackageWorkspace& ws) { return TarOfLongName(ws, "gnu", 120); },
                   "an entry name is longer than 31 characters (offset 1024)"},
        BrokenCase{"DataCutShort", [](PackageWorkspace& ws) { return Cut(ws, 512 + 600); },
                   "an entry's data runs past the end of the package (offset 0)"},
        BrokenCase{"HeaderCutShort", [](PackageWorkspace& ws) { return Cut(ws, 1536 + 100); },
                   "the package ends inside a header (offset 1536)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivo::test
