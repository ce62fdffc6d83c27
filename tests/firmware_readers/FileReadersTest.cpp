// ListRawBinary, ListSmdImage and ListMd5Package, and the open failure of every
// reader.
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

// One row of the open-failure table: the reader under test, the index handed to List as its third
// argument, and the number the failure report must show after "Line:".
struct OpenFailureCase {
  const char* name;
  Reader reader;
  int index;
  int place;
};

class OpenFailure : public ::testing::TestWithParam<OpenFailureCase> {};

// Each reader gets two paths: one that does not exist and the workspace folder itself. Both must
// fail with no images and exactly one UM_DOWNLOAD_FAIL report that carries the reader's place.
TEST_P(OpenFailure, ReportsTheReadersPlace) {
  PackageWorkspace ws;
  const OpenFailureCase& c = GetParam();
  // A missing file, and a folder (which opens on Linux but is not a file).
  for (const std::string& path : {ws.Path("missing.file"), ws.Path("")}) {
    // A fresh session for each path, so Lines() holds only the reports of this one attempt.
    ReaderSession s;
    const Listing l = s.List(c.reader, path, c.index);
    EXPECT_FALSE(l.ok);
    EXPECT_TRUE(l.images.empty());
    EXPECT_EQ(s.Lines(), Names{Line(UM_DOWNLOAD_FAIL,
                                    "Can't open the specified file. (Line: " +
                                        std::to_string(c.place) + ")",
                                    1, 0)});
  }
}

// The two Md5Package rows share the same place, so passing a role index (3) instead of -1 does not
// change where an open failure is reported; the name field becomes the test's name.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenFailure,
    ::testing::Values(OpenFailureCase{"Tar", &DownloadSession::ListTarPackage, -1, 278},
                      OpenFailureCase{"Raw", &DownloadSession::ListRawBinary, -1, 466},
                      OpenFailureCase{"Md5Package", &DownloadSession::ListMd5Package, -1, 612},
                      OpenFailureCase{"Md5Image", &DownloadSession::ListMd5Package, 3, 612},
                      OpenFailureCase{"Smd", &DownloadSession::ListSmdImage, 1, 1017}),
    [](const auto& info) { return std::string(info.param.name); });

// The second name is 27 'm' plus ".bin", 31 characters in all, the longest the reader accepts.
// Either way the whole 777-byte file is one image at offset 0 with no partition id assigned.
TEST(RawBinary, ListsTheWholeFileUnderItsName) {
  PackageWorkspace ws;
  for (const std::string& name : {std::string("modem.bin"), std::string(27, 'm') + ".bin"}) {
    ReaderSession s;
    const Listing l = s.List(&DownloadSession::ListRawBinary, ws.MakeFile(name, 777), -1);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(Describe(l.images), Names{name + "@0+777"});
    EXPECT_EQ(l.images[0]->partitionId, protocol::kFailureValue);
    EXPECT_EQ(s->TotalBytes(), 777u);
  }
}

// 28 'm' plus ".bin" gives 32 characters, one more than 31. The reader logs the reason, then fails
// at the same place (466) as its open failure, and lists nothing.
TEST(RawBinary, RefusesANameThePartitionTableCannotHold) {
  PackageWorkspace ws;
  const std::string name = std::string(28, 'm') + ".bin";
  ReaderSession s;
  const Listing l = s.List(&DownloadSession::ListRawBinary, ws.MakeFile(name, 10), -1);
  EXPECT_FALSE(l.ok);
  EXPECT_TRUE(l.images.empty());
  EXPECT_EQ(s.Lines(),
            (Names{Line(UM_LOG, "The image name " + name + " is longer than 31 characters"),
                   Line(UM_DOWNLOAD_FAIL, "Fail : Not supported files (Line: 466)", 1, 0)}));
}

// Containers sent whole, without a name: one of two flags says how.
struct ContainerCase {
  const char* name;
  Reader reader;
  int index;
  // The CP flag is HasSmdCpImage; the other one is HasSmdImage, and exactly one of the two ends up
  // set.
  bool forCp;  // sets the CP container flag, else the other one
};

class Container : public ::testing::TestWithParam<ContainerCase> {};

// A container is listed as a single image with an empty name that covers the whole 3000-byte
// payload from offset 0.
TEST_P(Container, IsOneUnnamedImageAndSetsItsFlag) {
  const ContainerCase& c = GetParam();
  PackageWorkspace ws;
  // For the Md5Package rows this file is wrapped by Md5Package, so its 3000 bytes are the payload
  // in front of the trailer. The Smd rows read a separate 3000-byte modem.smd instead.
  ws.MakeFile("modem.bin", 3000);
  const std::string path = c.reader == &DownloadSession::ListSmdImage
                               ? ws.MakeFile("modem.smd", 3000)
                               : ws.Md5Package("modem.bin");
  ReaderSession s;
  const Listing l = s.List(c.reader, path, c.index);
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(Describe(l.images), Names{"@0+3000"});
  EXPECT_EQ(s->TotalBytes(), 3000u);
  EXPECT_EQ(s->HasSmdImage(), !c.forCp);
  EXPECT_EQ(s->HasSmdCpImage(), c.forCp);
}

// ListSmdImage picks the CP flag for index 2 and the other flag for index 1. ListMd5Package picks
// it for ROLE_CP, and ROLE_CSC takes the other.
INSTANTIATE_TEST_SUITE_P(
    Table, Container,
    ::testing::Values(ContainerCase{"SmdForCp", &DownloadSession::ListSmdImage, 2, true},
                      ContainerCase{"SmdForAp", &DownloadSession::ListSmdImage, 1, false},
                      ContainerCase{"Md5ImageForCp", &DownloadSession::ListMd5Package, ROLE_CP, true},
                      ContainerCase{"Md5ImageForCsc", &DownloadSession::ListMd5Package, ROLE_CSC,
                                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// The archive is truncated to 2560 bytes: a 512-byte header, boot.img's 1000 bytes padded to 1024,
// system.img's header, then its 512 bytes. That puts boot.img at 512, system.img at 512+1024+512 =
// 2048, and the total at 1000+512 = 1512.
TEST(Md5Package, WalksOnlyThePartBeforeTheTrailer) {
  PackageWorkspace ws;
  ws.MakeFile("boot.img", 1000);
  ws.MakeFile("system.img", 512);
  // Without its closing zero blocks the archive runs straight into the trailer:
  // only the payload limit ends the walk there.
  const std::string tar = ws.Tar("AP.tar", "gnu", {"boot.img", "system.img"});
  ws.WriteBytes("AP.tar", ReadBytes(tar).substr(0, 512 + 1024 + 512 + 512));
  ReaderSession s;
  const Listing l = s.List(&DownloadSession::ListMd5Package, ws.Md5Package("AP.tar"), -1);
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(Describe(l.images), (Names{"boot.img@512+1000", "system.img@2048+512"}));
  EXPECT_EQ(s->TotalBytes(), 1512u);
  // Stopping at the trailer without end-of-archive blocks is a normal end, so nothing is logged.
  EXPECT_TRUE(s.Lines().empty());
}

TEST(Md5Package, AFileShorterThanItsTrailerIsRefused) {
  PackageWorkspace ws;
  // AP.tar.md5 has a 41-byte trailer.
  const std::string package = ws.MakeFile("AP.tar.md5", 40);
  // Both the whole-package path (-1) and the single-role path (ROLE_AP) refuse the 40-byte file
  // with the same two reports at place 612.
  for (int index : {-1, int{ROLE_AP}}) {
    ReaderSession s;
    const Listing l = s.List(&DownloadSession::ListMd5Package, package, index);
    EXPECT_FALSE(l.ok);
    EXPECT_TRUE(l.images.empty());
    EXPECT_EQ(s.Lines(), (Names{Line(UM_LOG, "The package is shorter than its MD5 trailer"),
                                Line(UM_DOWNLOAD_FAIL, "Fail : Not supported files (Line: 612)", 1, 0)}));
  }
}

}  // namespace
}  // namespace kivo::test
