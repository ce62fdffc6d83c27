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

using ImageList = std::vector<std::unique_ptr<ImageEntry>>;
using Reader = bool (DownloadSession::*)(const std::string&, ImageList&, int);

struct OpenFailureCase {
  const char* name;
  Reader reader;
  int index;
  int place;
};

class OpenFailure : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(OpenFailure, ReportsTheReadersPlace) {
  PackageWorkspace ws;
  const OpenFailureCase& c = GetParam();
  // A missing file, and a folder (which opens on Linux but is not a file).
  for (const std::string& path : {ws.Path("missing.file"), ws.Path("")}) {
    ReaderSession s;
    ImageList list;
    EXPECT_FALSE(((*s).*c.reader)(path, list, c.index));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(s.Lines(), std::vector<std::string>{Line(
                             UM_DOWNLOAD_FAIL,
                             "Can't open the specified file. (Line: " + std::to_string(c.place) + ")",
                             1, 0)});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenFailure,
    ::testing::Values(OpenFailureCase{"Tar", &DownloadSession::ListTarPackage, -1, 278},
                      OpenFailureCase{"Raw", &DownloadSession::ListRawBinary, -1, 466},
                      OpenFailureCase{"Md5Package", &DownloadSession::ListMd5Package, -1, 612},
                      OpenFailureCase{"Md5Image", &DownloadSession::ListMd5Package, 3, 612},
                      OpenFailureCase{"Smd", &DownloadSession::ListSmdImage, 1, 1017}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RawBinary, ListsTheWholeFileUnderItsName) {
  PackageWorkspace ws;
  const std::string name31(27, 'm');
  for (const std::string& name : {std::string("modem.bin"), name31 + ".bin"}) {
    SCOPED_TRACE(name);
    const std::string path = ws.MakeFile(name, 777);
    ReaderSession s;
    ImageList list;
    ASSERT_TRUE(s->ListRawBinary(path, list, -1));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->fileName, name);
    EXPECT_EQ(list[0]->dataOffset, 0u);
    EXPECT_EQ(list[0]->dataSize, 777u);
    EXPECT_EQ(list[0]->partitionId, protocol::kFailureValue);
    EXPECT_EQ(s->TotalBytes(), 777u);
  }
}

TEST(RawBinary, RefusesANameThePartitionTableCannotHold) {
  PackageWorkspace ws;
  const std::string name = std::string(28, 'm') + ".bin";
  const std::string path = ws.MakeFile(name, 10);
  ReaderSession s;
  ImageList list;
  EXPECT_FALSE(s->ListRawBinary(path, list, -1));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(s.Lines(),
            (std::vector<std::string>{
                Line(UM_LOG, "The image name " + name + " is longer than 31 characters"),
                Line(UM_DOWNLOAD_FAIL, "Fail : Not supported files (Line: 466)", 1, 0)}));
}

TEST(SmdImage, SetsTheFlagOfItsSelector) {
  PackageWorkspace ws;
  const std::string path = ws.MakeFile("modem.smd", 4096);
  for (int selector : {1, 2}) {
    ReaderSession s;
    ImageList list;
    ASSERT_TRUE(s->ListSmdImage(path, list, selector));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0]->fileName, "");
    EXPECT_EQ(list[0]->dataSize, 4096u);
    EXPECT_EQ(s->TotalBytes(), 4096u);
    EXPECT_EQ(s->HasSmdCpImage(), selector == 2);
    EXPECT_EQ(s->HasSmdImage(), selector == 1);
  }
}

TEST(Md5Package, WalksOnlyThePartBeforeTheTrailer) {
  PackageWorkspace ws;
  ws.MakeFile("boot.img", 1000);
  ws.MakeFile("system.img", 512);
  // Without its closing zero blocks the archive runs straight into the trailer:
  // only the payload limit ends the walk there.
  const std::string tar = ws.Tar("AP.tar", "gnu", {"boot.img", "system.img"});
  ws.WriteBytes("AP.tar", ReadBytes(tar).substr(0, 512 + 1024 + 512 + 512));
  const std::string package = ws.Md5Package("AP.tar");
  ReaderSession s;
  ImageList list;
  ASSERT_TRUE(s->ListMd5Package(package, list, -1));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[1]->fileName, "system.img");
  EXPECT_EQ(list[1]->dataOffset, 2048u);
  EXPECT_EQ(s->TotalBytes(), 1512u);
  EXPECT_TRUE(s.Lines().empty());
}

TEST(Md5Package, ASingleImageBecomesOneContainer) {
  PackageWorkspace ws;
  ws.MakeFile("modem.bin", 3000);
  const std::string package = ws.Md5Package("modem.bin");
  for (int role : {int{ROLE_CP}, int{ROLE_CSC}}) {
    ReaderSession s;
    ImageList list;
    ASSERT_TRUE(s->ListMd5Package(package, list, role));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0]->fileName, "");
    EXPECT_EQ(list[0]->dataOffset, 0u);
    EXPECT_EQ(list[0]->dataSize, 3000u);
    EXPECT_EQ(s->TotalBytes(), 3000u);
    EXPECT_EQ(s->HasSmdCpImage(), role == ROLE_CP);
    EXPECT_EQ(s->HasSmdImage(), role == ROLE_CSC);
  }
}

TEST(Md5Package, AFileShorterThanItsTrailerIsRefused) {
  PackageWorkspace ws;
  // AP.tar.md5 has a 41-byte trailer.
  const std::string package = ws.MakeFile("AP.tar.md5", 40);
  for (int index : {-1, int{ROLE_AP}}) {
    ReaderSession s;
    ImageList list;
    EXPECT_FALSE(s->ListMd5Package(package, list, index));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(s.Lines(), (std::vector<std::string>{
                             Line(UM_LOG, "The package is shorter than its MD5 trailer"),
                             Line(UM_DOWNLOAD_FAIL, "Fail : Not supported files (Line: 612)", 1, 0)}));
  }
}

}  // namespace
}  // namespace kivo::test
