// The console's MD5 check of an ".md5" package also yields the file's SHA-256 from
// the same read: it equals sha256sum's, and handed to the records' digest cache it
// spares the cache its own read of the file, unless the file changed in between.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "archive/ToolFiles.h"
#include "cli/CheckedDigests.h"
#include "indicator/TempDir.h"
#include "support/Sha256Sum.h"

namespace kivo::test {
namespace {

class CheckedDigestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    // Larger than one read piece of the check, so the digest spans several.
    ASSERT_TRUE(WriteBytes(dir.File("system.img"), SampleBytes(600001, 3)));
    ASSERT_TRUE(Shell(dir.File(""), "tar -cf AP.tar system.img && md5sum -t AP.tar >> AP.tar "
                                    "&& mv AP.tar AP.tar.md5"));
    package = dir.File("AP.tar.md5");
  }
  // Hands what the check found to a fresh cache, asks it for the package's SHA-256
  // (which must be sha256sum's) and returns how many files the cache read for it.
  int FilesReadAfterHanding(const cli::CheckedDigests& checked) {
    records::DigestCache cache;
    cli::HandDigests(checked, cache);
    std::string hex, error;
    records::FileStamp stamp;
    EXPECT_TRUE(cache.Sha256(package, &hex, &stamp, &error)) << error;
    EXPECT_EQ(hex, Sha256Sum(package));
    return cache.FilesRead();
  }
  TempDir dir;
  std::string package;
};

TEST_F(CheckedDigestsTest, TheCheckReadsThePackageOnceForBothDigests) {
  cli::CheckedDigests checked;
  ASSERT_TRUE(cli::VerifyAndDigest(package, &checked));
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(checked[0].path, package);
  EXPECT_EQ(checked[0].sha256, Sha256Sum(package));
  EXPECT_EQ(FilesReadAfterHanding(checked), 0);
}

TEST_F(CheckedDigestsTest, AFileChangedAfterItsCheckIsReadAgain) {
  cli::CheckedDigests checked;
  ASSERT_TRUE(cli::VerifyAndDigest(package, &checked));
  ASSERT_EQ(checked.size(), 1u);
  // Same bytes, another modification time: the check's digest no longer names it.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, package.c_str(), times, 0), 0);
  EXPECT_EQ(FilesReadAfterHanding(checked), 1);
}

TEST_F(CheckedDigestsTest, AFailedCheckGivesNoDigest) {
  std::string bytes = ReadBytes(package);
  bytes[1000] = static_cast<char>(bytes[1000] ^ 1);
  ASSERT_TRUE(WriteBytes(package, bytes));
  cli::CheckedDigests checked;
  EXPECT_FALSE(cli::VerifyAndDigest(package, &checked));
  EXPECT_TRUE(checked.empty());
}

}  // namespace
}  // namespace kivo::test
