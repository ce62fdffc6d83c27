// The file analysis step in normal mode: which reader each selected file goes to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageWorkspace.h"
#include "ReaderSession.h"
#include "session/WindowMessages.h"

namespace kivo::test {
namespace {

// Every analysis logs this first, so each expected line list starts with it.
const std::string kAnalysis = Line(UM_LOG, "File analysis..");

// One row: the role selected, how its file is made, how many images that role should get, the
// first image's fileName, and the expected SMD flags.
struct DispatchCase {
  const char* name;
  int role;
  std::string (*make)(PackageWorkspace& ws);  // returns the file to select
  std::size_t entries;
  const char* firstName;
  bool smd;
  bool smdCp;
};

std::string TarNamed(PackageWorkspace& ws, const std::string& name) {
  ws.MakeFile("boot.img", 1000);
  return ws.Tar(name, "gnu", {"boot.img"});
}

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

// Only the selected role may get images; every other role must stay empty, and the analysis logs
// nothing past its first line.
TEST_P(Dispatch, PicksTheReaderFromTheLastThreeCharacters) {
  const DispatchCase& c = GetParam();
  PackageWorkspace ws;
  ReaderSession s(OneRole(c.role, c.make(ws)));
  ASSERT_TRUE(s->FileAnalysis());
  EXPECT_EQ(s.Lines(), std::vector<std::string>{kAnalysis});
  for (int role = 0; role < kRoleCount; ++role) {
    EXPECT_EQ(s->Images(role).size(), role == c.role ? c.entries : 0u) << role;
  }
  ASSERT_FALSE(s->Images(c.role).empty());
  EXPECT_STREQ(s->Images(c.role)[0]->fileName, c.firstName);
  EXPECT_EQ(s->HasSmdImage(), c.smd);
  EXPECT_EQ(s->HasSmdCpImage(), c.smdCp);
}

// The last lambda names each instance after the row's name field.
INSTANTIATE_TEST_SUITE_P(
    Table, Dispatch,
    ::testing::Values(
        DispatchCase{"TarForAp", ROLE_AP, [](PackageWorkspace& ws) { return TarNamed(ws, "AP.tar"); },
                     1, "boot.img", false, false},
        DispatchCase{"UpperCaseTar", ROLE_BL,
                     [](PackageWorkspace& ws) { return TarNamed(ws, "BL.TAR"); }, 1, "boot.img",
                     false, false},
        DispatchCase{"TarWithoutDot", ROLE_UMS,
                     [](PackageWorkspace& ws) { return TarNamed(ws, "umstar"); }, 1, "boot.img",
                     false, false},
        DispatchCase{"RawBinary", ROLE_CP,
                     [](PackageWorkspace& ws) { return ws.MakeFile("modem.BIN", 500); }, 1,
                     "modem.BIN", false, false},
        DispatchCase{"SmdForCp", ROLE_CP,
                     [](PackageWorkspace& ws) { return ws.MakeFile("modem.SMD", 500); }, 1, "",
                     false, true},
        DispatchCase{"SmdForAp", ROLE_AP,
                     [](PackageWorkspace& ws) { return ws.MakeFile("ap.smd", 500); }, 1, "", true,
                     false},
        DispatchCase{"TarWithMd5", ROLE_AP,
                     [](PackageWorkspace& ws) {
                       // The tar's MD5 package still lists the tar's entry, boot.img.
                       TarNamed(ws, "AP.tar");
                       return ws.Md5Package("AP.tar");
                     },
                     1, "boot.img", false, false},
        DispatchCase{"BinWithMd5ForCsc", ROLE_CSC,
                     [](PackageWorkspace& ws) {
                       // A bin wrapped with an MD5 trailer for CSC is expected as an SMD image
                       // with an empty file name.
                       ws.MakeFile("csc.bin", 700);
                       return ws.Md5Package("csc.bin");
                     },
                     1, "", true, false},
        DispatchCase{"UpperCaseMd5ForCp", ROLE_CP,
                     [](PackageWorkspace& ws) {
                       ws.MakeFile("CP.BIN", 700);
                       // Copies the package's bytes under an upper-case name, so the ".MD5" suffix
                       // must match regardless of case.
                       ws.WriteBytes("CP.BIN.MD5", ReadBytes(ws.Md5Package("CP.BIN")));
                       return ws.Path("CP.BIN.MD5");
                     },
                     1, "", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A ".img" name matches none of the readers: analysis fails with a log line and a fail report, and
// no image is listed.
TEST(FileAnalysis, AnUnknownSuffixFailsWithAReport) {
  PackageWorkspace ws;
  const std::string path = ws.MakeFile("system.img", 100);
  ReaderSession s(OneRole(ROLE_AP, path));
  EXPECT_FALSE(s->FileAnalysis());
  EXPECT_EQ(s.Lines(),
            (std::vector<std::string>{
                kAnalysis, Line(UM_LOG, "The AP file " + path + " is not a tar, bin, md5 or smd file"),
                Line(UM_DOWNLOAD_FAIL, "Fail : Not supported files (Line: 1101)", 1, 0)}));
  EXPECT_TRUE(s->Images(ROLE_AP).empty());
}

// Each case must fail during file analysis, with the log and fail lines listed after "File
// analysis..".
TEST(FileAnalysis, ARunThatCannotGoThroughFailsBeforeTheDevice) {
  PackageWorkspace ws;
  struct Case {
    const char* what;
    unsigned packetSize;
    DownloadSettings settings;
    std::vector<std::string> lines;  // after "File analysis.."
  };
  // 10240 zero bytes are tar end-of-archive blocks only, so the tar lists no entry.
  const std::string zeros = ws.WriteBytes("AP.tar", std::string(10240, '\0'));
  DownloadSettings repartition = OneRole(ROLE_CP, ws.MakeFile("modem.bin", 10));
  repartition.RePartition = 1;
  // A three-byte table: the expected log names its size as 3 at offset 0.
  repartition.PitPath = ws.WriteBytes("short.pit", "PIT");
  DownloadSettings unmapped = repartition;
  // A table the reader can parse that, per the expected log, has no partition for modem.bin.
  unmapped.PitPath = ws.WriteBytes("other.pit", std::string(28 + 132, '\0').replace(4, 1, "\x01"));
  // Packet sizes 0 and 12000 are rejected (12000 lies between 8192 and 16384), while 16384 in the
  // other cases passes.
  const Case cases[] = {
      {"a partition table without the image", 16384, unmapped,
       {Line(UM_LOG, "The partition table to be written has no partition for the CP image modem.bin"),
        Line(UM_DOWNLOAD_FAIL, "Fail : Not supported files (Line: 1103)", 1, 0)}},
      {"packet size 0", 0, OneRole(ROLE_CP, ws.Path("modem.bin")),
       {Line(UM_LOG, "Packet size 0 is not a power of two from 1 to 1073741824."),
        Line(UM_DOWNLOAD_FAIL, "Fail : Packet size is not usable", 3, 0)}},
      {"packet size 12000", 12000, OneRole(ROLE_CP, ws.Path("modem.bin")),
       {Line(UM_LOG, "Packet size 12000 is not a power of two from 1 to 1073741824."),
        Line(UM_DOWNLOAD_FAIL, "Fail : Packet size is not usable", 3, 0)}},
      {"a zero-filled tar", 16384, OneRole(ROLE_AP, zeros),
       {Line(UM_LOG, "The AP file " + zeros + " lists no image"),
        Line(UM_DOWNLOAD_FAIL, "Fail : No image in the file (Line: 1102)", 1, 0)}},
      {"a partition table that cannot be used", 16384, repartition,
       {Line(UM_LOG, "Partition table of 3 bytes at offset 0 is not usable."),
        Line(UM_DOWNLOAD_FAIL, "There is no PIT partition.", 7, 0)}},
  };
  // Each case gets a fresh session, so reports from one case do not carry into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReaderSession s(c.settings, c.packetSize);
    EXPECT_FALSE(s->FileAnalysis());
    std::vector<std::string> expected{kAnalysis};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(s.Lines(), expected);
  }
}

// With no role selected, analysis succeeds and counts zero bytes.
TEST(FileAnalysis, NoSelectedRoleListsNothing) {
  DownloadSettings settings;
  settings.RolePath[ROLE_AP] = "/nonexistent/AP.tar";  // not selected: never opened
  ReaderSession s(settings);
  EXPECT_TRUE(s->FileAnalysis());
  EXPECT_EQ(s.Lines(), std::vector<std::string>{kAnalysis});
  EXPECT_EQ(s->TotalBytes(), 0u);
}

// Roles are read in order: BL and CP succeed, the missing CSC file stops the analysis, and UMS
// after it is never read.
TEST(FileAnalysis, ReadsTheRolesInOrderUntilOneFails) {
  PackageWorkspace ws;
  DownloadSettings settings = OneRole(ROLE_BL, TarNamed(ws, "BL.tar"));
  settings.RoleSelected[ROLE_CP] = 1;
  settings.RolePath[ROLE_CP] = ws.MakeFile("modem.bin", 300);
  settings.RoleSelected[ROLE_CSC] = 1;
  settings.RolePath[ROLE_CSC] = ws.Path("missing.tar");
  settings.RoleSelected[ROLE_UMS] = 1;
  settings.RolePath[ROLE_UMS] = ws.MakeFile("ums.smd", 50);
  ReaderSession s(settings);
  EXPECT_FALSE(s->FileAnalysis());
  EXPECT_EQ(s.Lines(),
            (std::vector<std::string>{
                kAnalysis, Line(UM_DOWNLOAD_FAIL, "Can't open the specified file. (Line: 278)", 1, 0)}));
  EXPECT_EQ(s->Images(ROLE_BL).size(), 1u);
  EXPECT_EQ(s->Images(ROLE_CP).size(), 1u);
  EXPECT_TRUE(s->Images(ROLE_UMS).empty());
  // 1000 bytes of boot.img in BL.tar plus 300 of modem.bin give 1300; the UMS file's 50 bytes are
  // not counted.
  EXPECT_EQ(s->TotalBytes(), 1300u);
}

}  // namespace
}  // namespace kivo::test
