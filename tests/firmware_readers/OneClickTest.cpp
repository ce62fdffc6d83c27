// One-click mode: sessions of a packed executable list the files inside it and
// take their options from its trailer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PackageWorkspace.h"
#include "ReaderSession.h"
#include "firmware/OneClickDirectory.h"
#include "session/Protocol.h"
#include "session/WindowMessages.h"

namespace kivo::test {
namespace {

const std::string kPacker = KIVO_ONECLICK_PACKER;
const std::string kProbe = KIVO_ONECLICK_PROBE;

// The firmware of a station: a BL tar with a partition table and the UFS header
// (ustar), an AP tar with MD5 trailer (GNU format), raw binaries for CP and CSC.
struct Firmware {
  explicit Firmware(PackageWorkspace& ws) {
    // BL's three files and the table are written in the order the BL tar takes them. The later
    // images follow, each built just before its package.
    ws.MakeFile("sboot.bin", 2100, 1);
    ws.MakeFile("ufs_header.bin", 512, 2);
    // A table with a partition for every image, so that the run may re-partition.
    std::string pit = ReadBytes(ws.MakeFile("layout.pit", 900, 3));
    const char* names[] = {"sboot.bin", "ufs_header.bin", "boot.img",
                           "system.img", "modem.bin",     "csc.bin"};
    // The four bytes at offset 4 become a little-endian 6, one for each name below.
    pit.replace(4, 4, std::string("\x06\0\0\0", 4));
    for (std::size_t i = 0; i < std::size(names); ++i) {
      // Each name is written, NUL-padded to 32 bytes, at 28 + 132*i + 68. For example, i = 1
      // ("ufs_header.bin") lands at 228.
      pit.replace(28 + 132 * i + 68, 32, std::string(names[i]).append(32 - std::strlen(names[i]), '\0'));
    }
    ws.WriteBytes("layout.pit", pit);
    // Tar order fixes the offsets. sboot.bin's data sits at 512 (2100 bytes padded to 2560), the
    // table at 512+2560+512 (900 bytes padded to 1024), and ufs_header.bin after another 512-byte
    // header.
    bl = ws.Tar("BL.tar", "ustar", {"sboot.bin", "layout.pit", "ufs_header.bin"});
    ws.MakeFile("boot.img", 1000, 4);
    ws.MakeFile("system.img", 5000, 5);
    ws.Tar("AP.tar", "gnu", {"boot.img", "system.img"});
    ap = ws.Md5Package("AP.tar");
    cp = ws.MakeFile("modem.bin", 777, 6);
    csc = ws.MakeFile("csc.bin", 333, 7);
  }
  std::string bl, ap, cp, csc;
};

// Packs the probe with all four firmware files plus flags. A failed pack is recorded as a test
// failure, but the path is returned anyway.
std::string PackedProbe(PackageWorkspace& ws, const Firmware& fw, const std::string& flags) {
  const std::string out = ws.Path("packed-probe");
  const std::string command = "'" + kPacker + "' '" + kProbe + "' -o '" + out + "' --bl '" + fw.bl +
                              "' --ap '" + fw.ap + "' --cp '" + fw.cp + "' --csc '" + fw.csc + "' " +
                              flags;
  if (RunShell(command) != 0) ADD_FAILURE() << command;
  return out;
}

// The same all-on settings the probe applies, used here as the window's choice.
DownloadSettings EveryOption() {
  DownloadSettings s;
  s.FlashLock = s.RtnForSprint = s.RePartition = s.AutoReboot = s.FResetTime = 1;
  s.PhoneEFSClear = s.PhoneBootUpdate = s.NandErase = s.TFlash = 1;
  return s;
}

TEST(OneClick, ListsTheEmbeddedFilesAndTakesTheTrailersOptions) {
  PackageWorkspace ws;
  Firmware fw(ws);
  const std::string exe = PackedProbe(ws, fw, "--auto-reboot --efs-clear");
  // For as long as useExe lives, sessions treat exe as their own executable, so construction
  // already finds the trailer.
  ExecutableOverride useExe(exe);
  ReaderSession s(EveryOption());
  ASSERT_TRUE(s->IsOneClick());
  EXPECT_EQ(s.constructionLines.back(), Line(UM_LOG, "One Click Downloader Mode\n"));

  const DownloadSettings& options = s->Settings();
  // Before the analysis, every trailer option takes its value from the packer flags. RePartition,
  // PhoneBootUpdate and the others turn 0 because they were not passed; only AutoReboot and
  // PhoneEFSClear stay 1.
  EXPECT_EQ(options.RePartition, 0);
  EXPECT_EQ(options.AutoReboot, 1);
  EXPECT_EQ(options.PhoneEFSClear, 1);
  EXPECT_EQ(options.PhoneBootUpdate, 0);
  EXPECT_EQ(options.RtnForSprint + options.FResetTime + options.NandErase + options.TFlash, 0);
  EXPECT_EQ(options.FlashLock, 1);  // not a trailer option: the window's choice stays

  ASSERT_TRUE(s->FileAnalysis());
  EXPECT_EQ(s.Lines(), std::vector<std::string>{Line(UM_LOG, "File analysis..")});

  // The embedded files follow the program in role order.
  const std::uint64_t blAt = ReadBytes(kProbe).size();
  const std::uint64_t apAt = blAt + ReadBytes(fw.bl).size();
  const std::uint64_t cpAt = apAt + ReadBytes(fw.ap).size();
  const std::uint64_t cscAt = cpAt + 777;
  struct Expected {
    int role;
    const char* name;
    std::uint64_t offset;
  };
  // In one-click mode the UFS header is listed like any image.
  const Expected expected[] = {{ROLE_BL, "sboot.bin", blAt + 512},
                               {ROLE_BL, "ufs_header.bin", blAt + 512 + 2560 + 512 + 1024 + 512},
                               {ROLE_AP, "boot.img", apAt + 512},
                               {ROLE_AP, "system.img", apAt + 512 + 1024 + 512},
                               {ROLE_CP, "modem.bin", cpAt},
                               {ROLE_CSC, "csc.bin", cscAt}};
  // next counts, per role, how many images have been matched so far. The loop after this one then
  // proves that no role lists any extra image.
  std::size_t next[kRoleCount] = {};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    ASSERT_LT(next[e.role], s->Images(e.role).size());
    const ImageEntry& image = *s->Images(e.role)[next[e.role]++];
    EXPECT_STREQ(image.fileName, e.name);
    EXPECT_EQ(image.dataOffset, e.offset);
    EXPECT_EQ(ReadBytes(exe, image.dataOffset, image.dataSize), ReadBytes(ws.Path(e.name)));
  }
  for (int role = 0; role < kRoleCount; ++role) EXPECT_EQ(s->Images(role).size(), next[role]);
  // 2100+512+1000+5000+777+333 = 9722, the same total the packed probe prints. The 900-byte table
  // is not counted.
  EXPECT_EQ(s->TotalBytes(), 2100u + 512 + 1000 + 5000 + 777 + 333);

  // The table inside the BL package becomes the one the trailer points at.
  EXPECT_TRUE(s->PitInPackage());
  // The analysis turns RePartition on once it finds the table in BL, even though it was 0 before.
  EXPECT_EQ(s->Settings().RePartition, 1);
  EXPECT_EQ(s->PitSource(), exe);
  const std::uint64_t pitAt = blAt + 512 + 2560 + 512;
  EXPECT_EQ(s->PitOffset(), pitAt);
  // Trailer word 0 is compared as an unsigned 32-bit offset; word 1 holds the table size.
  EXPECT_EQ(static_cast<std::uint32_t>(s->Trailer().Word(OneClickTrailer::kPitWord0Offset)), pitAt);
  EXPECT_EQ(s->Trailer().Word(OneClickTrailer::kPitWord1Offset), 900);
  EXPECT_EQ(ReadBytes(exe, pitAt, 900), ReadBytes(ws.Path("layout.pit")));
}

// Unpacked, the probe runs in normal mode and exits 1. Packed with --boot-update, it must print
// PhoneBootUpdate 1, AutoReboot 0 despite the all-on settings, RePartition 1 from the embedded
// table, and the same total of 9722.
TEST(OneClick, APackedCopyRunsAndReadsItsOwnTrailer) {
  PackageWorkspace ws;
  Firmware fw(ws);
  const std::string out = ws.Path("probe.out");
  // Unpacked, it re-partitions with no table chosen: its analysis refuses the run.
  ASSERT_EQ(RunShell("'" + kProbe + "' > '" + out + "'"), 1);
  EXPECT_NE(ReadBytes(out).find("mode normal\n"), std::string::npos) << ReadBytes(out);
  EXPECT_NE(ReadBytes(out).find("analysis failed\n"), std::string::npos) << ReadBytes(out);

  const std::string exe = PackedProbe(ws, fw, "--boot-update");
  ASSERT_EQ(RunShell("'" + exe + "' > '" + out + "'"), 0) << ReadBytes(out);
  const std::string printed = ReadBytes(out);
  for (const char* line : {"report 4028 One Click Downloader Mode\n", "mode one-click\n",
                           "option PhoneBootUpdate 1\n", "option AutoReboot 0\n",
                           "option RePartition 1\n", "option NandErase 0\n",
                           "total 9722\n", "analysis ok\n"}) {
    EXPECT_NE(printed.find(line), std::string::npos) << line << "in\n" << printed;
  }
  // modem.bin starts right after the program, BL and AP bytes, and its printed size is its 777
  // bytes.
  const std::uint64_t cpAt = ReadBytes(kProbe).size() + ReadBytes(fw.bl).size() + ReadBytes(fw.ap).size();
  EXPECT_NE(printed.find("image 2 modem.bin " + std::to_string(cpAt) + " 777\n"), std::string::npos)
      << printed;
}

// A hand-made one-click executable: 4096 program bytes and a trailer whose entry
// for AP is the one given.
std::string HandMadeExecutable(PackageWorkspace& ws, const OneClickImage& ap,
                               std::string nameBytes = {}) {
  // Only the AP entry is written. nameBytes, when given, overwrites the entry's name field before
  // the signature is set.
  OneClickTrailer trailer;
  WriteDirectoryEntry(trailer, ROLE_AP, ap);
  if (!nameBytes.empty()) {
    std::memcpy(trailer.bytes.data() + OneClickTrailer::kDirectoryOffsets[ROLE_AP] + kDirNameField,
                nameBytes.data(), nameBytes.size());
  }
  trailer.SetSignature();
  std::string program(4096, 'p');
  // Entry offsets count from the start of the file, so any entry that reaches past 4096 runs into
  // the trailer.
  return ws.WriteBytes("handmade", program + std::string(trailer.bytes.begin(), trailer.bytes.end()));
}

// lines are the reports expected after "File analysis..". nameBytes is empty when the name written
// by Entry is left alone.
struct TrailerCase {
  const char* name;
  OneClickImage ap;
  std::string nameBytes;  // raw bytes written over the entry's name field
  std::vector<std::string> lines;
};

class BrokenTrailer : public ::testing::TestWithParam<TrailerCase> {};

// Each broken entry fails the analysis with the case's reports and leaves AP with no images.
TEST_P(BrokenTrailer, FailsTheAnalysisWithAReport) {
  PackageWorkspace ws;
  ExecutableOverride useExe(HandMadeExecutable(ws, GetParam().ap, GetParam().nameBytes));
  ReaderSession s;
  ASSERT_TRUE(s->IsOneClick());
  EXPECT_FALSE(s->FileAnalysis());
  std::vector<std::string> expected{Line(UM_LOG, "File analysis..")};
  expected.insert(expected.end(), GetParam().lines.begin(), GetParam().lines.end());
  EXPECT_EQ(s.Lines(), expected);
  EXPECT_TRUE(s->Images(ROLE_AP).empty());
}

// Builds a trailer entry; the name defaults to AP.tar.md5.
OneClickImage Entry(std::uint32_t offset, std::uint32_t length, std::int16_t kind,
                    const char* name = "AP.tar.md5") {
  OneClickImage image;
  image.offset = offset;
  image.length = length;
  image.kind = kind;
  image.name = name;
  return image;
}

// The place is the reader's own: 278 for tar, 466 for raw, 612 for MD5 packages, the same values
// as in their open failures.
std::vector<std::string> Unsupported(const std::string& why, int place) {
  return {Line(UM_LOG, why),
          Line(UM_DOWNLOAD_FAIL, "Fail : Not supported files (Line: " + std::to_string(place) + ")",
               1, 0)};
}

// 0+4097 and 4000+200 both end past 4096, and 0xFFFFFFF0+0x20 wraps to 0x10 in 32 bits but is
// still refused. 258 'n' bytes leave the name without a NUL. A 40-byte MD5 entry is shorter than
// its 41-byte trailer. Kind 7 fails with no place. The 'p' program bytes read as a tar header give
// a name longer than 31 characters.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenTrailer,
    ::testing::Values(
        TrailerCase{"TarPastTheEnd", Entry(0, 4097, ONECLICK_TAR), {},
                    Unsupported("One-click image 1: it points outside the executable", 278)},
        TrailerCase{"RawIntoTheTrailer", Entry(4000, 200, ONECLICK_RAW_BINARY, "a.bin"), {},
                    Unsupported("One-click image 1: it points outside the executable", 466)},
        TrailerCase{"Md5OffsetWraps", Entry(0xFFFFFFF0u, 0x20, ONECLICK_MD5_PACKAGE), {},
                    Unsupported("One-click image 1: it points outside the executable", 612)},
        TrailerCase{"NameWithoutTerminator", Entry(0, 100, ONECLICK_TAR), std::string(258, 'n'),
                    Unsupported("One-click image 1: its name has no terminator", 278)},
        TrailerCase{"Md5ShorterThanItsTrailer", Entry(0, 40, ONECLICK_MD5_PACKAGE), {},
                    Unsupported("The package is shorter than its MD5 trailer", 612)},
        TrailerCase{"UnknownKind", Entry(0, 100, 7), {},
                    {Line(UM_LOG, "One-click image 1 has an unknown kind 7"),
                     Line(UM_DOWNLOAD_FAIL, "Fail : Not supported files", 1, 0)}},
        TrailerCase{"TarOfProgramBytes", Entry(0, 4096, ONECLICK_TAR), {},
                    Unsupported("an entry name is longer than 31 characters (offset 0)", 278)}),
    [](const auto& info) { return std::string(info.param.name); });

// An entry of length 0 is skipped before its kind is looked at, so kind 99 passes and the analysis
// succeeds with a total of 0.
TEST(OneClick, EntriesWithoutLengthAreSkippedWhateverTheirKind) {
  PackageWorkspace ws;
  ExecutableOverride useExe(HandMadeExecutable(ws, Entry(123, 0, 99)));
  ReaderSession s;
  ASSERT_TRUE(s->IsOneClick());
  EXPECT_TRUE(s->FileAnalysis());
  EXPECT_EQ(s->TotalBytes(), 0u);
}

}  // namespace
}  // namespace kivo::test
