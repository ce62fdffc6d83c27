// The front ends' readiness check against files made by GNU tar and md5sum: which
// role files and selections are refused, with a reason that names the role, and
// that the session's own file analysis refuses (with a failure report) exactly the
// role files the check refuses.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "PackageWorkspace.h"
#include "ReaderSession.h"
#include "app/RunReadiness.h"
#include "firmware/PitTable.h"
#include "firmware/TarWalk.h"
#include "session/WindowMessages.h"

namespace kivo::test {
namespace {

// A partition table of one entry named "boot.img".
std::string PitBytes(std::int32_t entries = 1) {
  // A header plus exactly one entry, zero-filled except the entry count and the entry's name.
  std::string bytes(PitTable::kHeaderSize + PitTable::kEntrySize, '\0');
  // Only one byte of the count is written; a count above 1 announces entries the table does not
  // hold, which is how the broken tables below are made.
  bytes[PitTable::kEntryCountOffset] = static_cast<char>(entries);
  // Writes the eight characters without a terminator; the zero fill after them ends the name.
  bytes.replace(PitTable::kHeaderSize + PitTable::kFileNameOffset, 8, "boot.img");
  return bytes;
}

struct FileCase {
  const char* what;
  int role;
  // The returned path is given both to CheckRoleFile and to the session, so both judge the same
  // file.
  std::string (*make)(PackageWorkspace& ws);
  const char* reason;  // a part of the refusal's text; nullptr when the file passes
};

// A 3000-byte image in a GNU-format tar; other cases wrap or patch this same package.
std::string GoodTar(PackageWorkspace& ws) {
  ws.MakeFile("boot.img", 3000);
  return ws.Tar("AP.tar", "gnu", {"boot.img"});
}

const FileCase kFileCases[] = {
    {"a tar package", ROLE_AP, GoodTar, nullptr},
    {"a zero-filled tar", ROLE_AP,
     [](PackageWorkspace& ws) { return ws.WriteBytes("AP.tar", std::string(64 * 1024, '\0')); },
     "AP: AP.tar lists no image"},
    {"an empty file named tar", ROLE_BL, [](PackageWorkspace& ws) { return ws.WriteBytes("BL.tar", ""); },
     "BL: BL.tar is empty"},
    {"an empty raw binary", ROLE_CP, [](PackageWorkspace& ws) { return ws.WriteBytes("modem.bin", ""); },
     "CP: modem.bin is empty"},
    {"a tar of empty images", ROLE_AP,
     [](PackageWorkspace& ws) {
       // A zero-length member still gets a tar header, yet the package is expected to list no
       // image.
       ws.WriteBytes("boot.img", "");
       return ws.Tar("AP.tar", "gnu", {"boot.img"});
     },
     "AP: AP.tar lists no image"},
    {"a tar of a partition table only", ROLE_CSC,
     [](PackageWorkspace& ws) {
       // The partition table member alone does not count as an image.
       ws.WriteBytes("csc.pit", PitBytes());
       return ws.Tar("CSC.tar", "gnu", {"csc.pit"});
     },
     "CSC: CSC.tar lists no image"},
    {"a tar of the UFS header only", ROLE_AP,
     [](PackageWorkspace& ws) {
       // The UFS header member is skipped by the readers, so nothing remains to list.
       ws.MakeFile("UFS_Header.bin", 100);
       return ws.Tar("AP.tar", "gnu", {"UFS_Header.bin"});
     },
     "AP: AP.tar lists no image"},
    {"a tar whose partition table is broken", ROLE_AP,
     [](PackageWorkspace& ws) {
       ws.MakeFile("boot.img", 100);
       ws.WriteBytes("bad.pit", PitBytes(5));  // announces five entries, holds one
       return ws.Tar("AP.tar", "gnu", {"boot.img", "bad.pit"});
     },
     "AP: the partition table in AP.tar is not usable"},
    {"a damaged tar header", ROLE_AP,
     [](PackageWorkspace& ws) {
       // Overwrites three bytes of the first header's size field with a non-octal character, so
       // the header cannot be parsed.
       std::string bytes = ReadBytes(GoodTar(ws));
       bytes.replace(kTarSizeOffset, 3, "9x9");
       return ws.WriteBytes("AP.tar", bytes);
     },
     "AP: AP.tar is not a package the station can read"},
    {"an unsupported name", ROLE_CP, [](PackageWorkspace& ws) { return ws.MakeFile("modem.img", 100); },
     "CP: modem.img is not a file the station can write"},
    {"a missing file", ROLE_UMS, [](PackageWorkspace& ws) { return ws.Path("none.tar"); },
     "UMS: cannot read"},
    {"a folder", ROLE_AP,
     [](PackageWorkspace& ws) {
       // A folder given a .tar name, so only the file-type check can refuse it.
       RunShell("mkdir '" + ws.Path("dir.tar") + "'");
       return ws.Path("dir.tar");
     },
     "is a folder, not a file"},
    {"a tar with MD5 trailer", ROLE_AP,
     [](PackageWorkspace& ws) {
       GoodTar(ws);
       // GoodTar writes AP.tar, and Md5Package then appends the trailer to a copy of it.
       return ws.Md5Package("AP.tar");
     },
     nullptr},
    {"a zero-filled tar with MD5 trailer", ROLE_AP,
     [](PackageWorkspace& ws) {
       // The MD5 trailer is accepted, but the tar part before it is all zeros.
       ws.WriteBytes("AP.tar", std::string(20 * 1024, '\0'));
       return ws.Md5Package("AP.tar");
     },
     "AP: AP.tar.md5 lists no image"},
    {"an MD5 package shorter than its trailer", ROLE_AP,
     [](PackageWorkspace& ws) { return ws.WriteBytes("AP.tar.md5", "short"); },
     "AP: AP.tar.md5 is shorter than its MD5 trailer"},
    {"a single image with MD5 trailer", ROLE_CP,
     [](PackageWorkspace& ws) {
       ws.MakeFile("modem.bin", 700);
       return ws.Md5Package("modem.bin");
     },
     nullptr},
    {"a raw binary", ROLE_CP, [](PackageWorkspace& ws) { return ws.MakeFile("modem.bin", 10); },
     nullptr},
    {"a raw binary with a long name", ROLE_CP,
     [](PackageWorkspace& ws) { return ws.MakeFile(std::string(32, 'm') + ".bin", 10); },
     "is longer than 31 characters"},
    {"an SMD container", ROLE_AP, [](PackageWorkspace& ws) { return ws.MakeFile("ap.smd", 10); },
     nullptr},
};

TEST(RunReadiness, RoleFilesAreRefusedForTheirReasonAndTheSessionAgrees) {
  for (const FileCase& c : kFileCases) {
    SCOPED_TRACE(c.what);
    // A fresh workspace for each case, so names like AP.tar never carry over from an earlier case.
    PackageWorkspace ws;
    const std::string path = c.make(ws);
    const Readiness r = CheckRoleFile(c.role, path);
    EXPECT_EQ(r.ok, c.reason == nullptr) << r.reason;
    if (c.reason) {
      EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    }

    // The second guard: the session refuses the same file in its analysis, with a
    // failure report, before any request could reach a device.
    ReaderSession s(OneRole(c.role, path));
    // The session's analysis must accept exactly the files the readiness check accepts.
    EXPECT_EQ(s->FileAnalysis(), r.ok);
    // Counts recorded lines that begin with the failure message's number and a bar: one line for a
    // refused file, none for an accepted one.
    const std::string failure = std::to_string(UM_DOWNLOAD_FAIL) + "|";
    int failures = 0;
    for (const std::string& line : s.Lines()) failures += line.rfind(failure, 0) == 0;
    EXPECT_EQ(failures, r.ok ? 0 : 1) << testing::PrintToString(s.Lines());
  }
}

// Compressed files are judged only by the name left after stripping the compression suffix,
// together with whether the file exists.
TEST(RunReadiness, CompressedFilesAreJudgedByTheirDecompressedName) {
  PackageWorkspace ws;
  // Zero-filled, yet accepted: the content is checked after decompression.
  EXPECT_TRUE(CheckRoleFile(ROLE_AP, ws.WriteBytes("AP.tar.gz", std::string(100, '\0'))));
  EXPECT_TRUE(CheckRoleFile(ROLE_AP, ws.WriteBytes("AP.tar.md5.gz", "x")));
  EXPECT_TRUE(CheckRoleFile(ROLE_AP, ws.WriteBytes("AP.tgz", "x")));
  // system.img.gz is judged as system.img, which the AP role does not take, and the reason names
  // the stripped name.
  const Readiness r = CheckRoleFile(ROLE_AP, ws.WriteBytes("system.img.gz", "x"));
  EXPECT_FALSE(r);
  EXPECT_EQ(r.reason.rfind("AP: system.img is not a file", 0), 0u) << r.reason;
  // A missing compressed file is still refused.
  EXPECT_FALSE(CheckRoleFile(ROLE_AP, ws.Path("gone.tar.gz")));
}

TEST(RunReadiness, PacketSizesOutsideTheTransferAreRefused) {
  PackageWorkspace ws;
  RunChoices choices;
  choices.roleSelected[ROLE_AP] = true;
  choices.rolePath[ROLE_AP] = GoodTar(ws);
  struct Case {
    int size;
    const char* reason;
  };
  // Sizes are read as unsigned 32-bit values: -1 is reported as 4294967295, which is not a power
  // of two, and INT_MIN becomes 2147483648, a power of two that exceeds the 1073741824 ceiling.
  // That is why the two get different messages.
  const Case cases[] = {
      {16384, nullptr},
      {1, nullptr},
      {1 << 30, nullptr},
      {0, "[Kivo.ini] PacketSize is not 2^n Byte, 0"},
      {12000, "[Kivo.ini] PacketSize is not 2^n Byte, 12000"},
      {-1, "[Kivo.ini] PacketSize is not 2^n Byte, 4294967295"},
      {INT_MIN, "[Kivo.ini] PacketSize 2147483648 is larger than 1073741824 Byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Readiness r = CheckRunSelection(choices, c.size);
    EXPECT_EQ(r.ok, c.reason == nullptr);
    // The reason is matched as exact text, and it must be empty when the run may start.
    EXPECT_EQ(r.reason, c.reason ? c.reason : "");
  }
}

TEST(RunReadiness, SelectionsThatCannotRunAreRefused) {
  PackageWorkspace ws;
  // GoodTar also leaves boot.img in the folder, and the BL.tar below packs it.
  const std::string tar = GoodTar(ws);
  const std::string goodPit = ws.WriteBytes("good.pit", PitBytes());
  // Announces three entries but holds one.
  const std::string badPit = ws.WriteBytes("bad.pit", PitBytes(3));
  ws.WriteBytes("own.pit", PitBytes());
  // A package that carries its own partition table next to an image.
  const std::string tarWithPit = ws.Tar("BL.tar", "gnu", {"boot.img", "own.pit"});
  // Eight zero blocks: readable, but the package lists no image.
  const std::string zeros = ws.WriteBytes("zero.tar", std::string(4096, '\0'));

  struct Case {
    const char* what;
    void (*change)(RunChoices& c, const std::vector<std::string>& files);
    const char* reason;  // the start of the refusal; nullptr when the run may start
  };
  // files: tar, good pit, bad pit, tar with pit, zero-filled tar, raw binary, SMD
  const Case cases[] = {
      {"one good role", [](RunChoices&, const std::vector<std::string>&) {}, nullptr},
      {"a ticked role without a file",
       [](RunChoices& c, const std::vector<std::string>&) { c.roleSelected[ROLE_CSC] = true; },
       "CSC is ticked but no file is chosen"},
      {"a second role that lists no image",
       [](RunChoices& c, const std::vector<std::string>& f) {
         c.roleSelected[ROLE_UMS] = true;
         c.rolePath[ROLE_UMS] = f[4];
       },
       "UMS: zero.tar lists no image"},
      {"an unticked role's file is not looked at",
       [](RunChoices& c, const std::vector<std::string>& f) { c.rolePath[ROLE_UMS] = f[4]; },
       nullptr},
      {"re-partition without a table",
       [](RunChoices& c, const std::vector<std::string>&) { c.rePartition = true; },
       "Re-Partition is ticked but no partition table"},
      {"re-partition with a missing table",
       [](RunChoices& c, const std::vector<std::string>& f) {
         c.rePartition = true;
         // The ".gone" suffix names a file that was never written.
         c.pitPath = f[1] + ".gone";
       },
       "Re-Partition: cannot read the partition table file"},
      {"re-partition with a broken table",
       [](RunChoices& c, const std::vector<std::string>& f) {
         c.rePartition = true;
         c.pitPath = f[2];
       },
       "Re-Partition: the partition table file"},
      {"re-partition with a good table",
       [](RunChoices& c, const std::vector<std::string>& f) {
         c.rePartition = true;
         c.pitPath = f[1];
       },
       nullptr},
      {"re-partition from a package's own table",
       [](RunChoices& c, const std::vector<std::string>& f) {
         c.rePartition = true;
         // No table file is chosen, yet re-partitioning passes because BL.tar holds own.pit.
         c.roleSelected[ROLE_BL] = true;
         c.rolePath[ROLE_BL] = f[3];
       },
       nullptr},
      {"re-partition with a table that lacks an image",
       [](RunChoices& c, const std::vector<std::string>& f) {
         c.rePartition = true;
         c.pitPath = f[1];
         c.roleSelected[ROLE_CP] = true;
         c.rolePath[ROLE_CP] = f[5];
       },
       "CP: the partition table good.pit has no partition for the image modem.bin"},
      {"a package's own table must hold every image",
       [](RunChoices& c, const std::vector<std::string>& f) {
         c.roleSelected[ROLE_BL] = true;
         // Without re-partitioning, the images are still checked against the package's own table,
         // which names only boot.img.
         c.rolePath[ROLE_BL] = f[3];
         c.roleSelected[ROLE_CP] = true;
         c.rolePath[ROLE_CP] = f[5];
       },
       "CP: the partition table in BL.tar has no partition for the image modem.bin"},
      {"an SMD container of the AP role is not mapped",
       [](RunChoices& c, const std::vector<std::string>& f) {
         c.rePartition = true;
         c.pitPath = f[1];
         // This uses the same table and CP binary as the refused case above, but AP now holds the
         // SMD file, and the run is expected to start.
         c.rolePath[ROLE_AP] = f[6];
         c.roleSelected[ROLE_CP] = true;
         c.rolePath[ROLE_CP] = f[5];
       },
       nullptr},
      {"a broken table file is not looked at without re-partition",
       [](RunChoices& c, const std::vector<std::string>& f) { c.pitPath = f[2]; }, nullptr},
      {"device information reads no file",
       [](RunChoices& c, const std::vector<std::string>& f) {
         // With device information chosen, the zero-filled UMS package is not refused.
         c.deviceInfo = true;
         c.roleSelected[ROLE_UMS] = true;
         c.rolePath[ROLE_UMS] = f[4];
       },
       nullptr},
  };
  // The order must match the indices the case lambdas use: 0 tar, 1 good pit, 2 bad pit, 3 tar
  // with pit, 4 zero tar, 5 raw binary, 6 SMD.
  const std::vector<std::string> files = {tar,   goodPit, badPit, tarWithPit, zeros,
                                         ws.MakeFile("modem.bin", 10), ws.MakeFile("ap.smd", 10)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunChoices choices;
    // Every case starts from AP ticked with the good tar and then applies its change.
    choices.roleSelected[ROLE_AP] = true;
    choices.rolePath[ROLE_AP] = tar;
    c.change(choices, files);
    const Readiness r = CheckRunSelection(choices, 16384);
    EXPECT_EQ(r.ok, c.reason == nullptr) << r.reason;
    if (c.reason) {
      // The expected reason only has to match the start of the refusal.
      EXPECT_EQ(r.reason.rfind(c.reason, 0), 0u) << r.reason;
    }
  }
}

}  // namespace
}  // namespace kivo::test
