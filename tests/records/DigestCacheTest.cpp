// SHA-256 of the chosen files: right digests, one read per content, kept across
// station runs in the database.
#include <gtest/gtest.h>

#include <fstream>

#include "records/FileDigests.h"
#include "records/RecordsTestSupport.h"

namespace kivo::test {
namespace {

using records::DigestCache;
using records::FileStamp;

TEST(Sha256Stream, KnownDigestsAcrossPieces) {
  records::Sha256Stream whole;
  whole.Update("abc", 3);
  EXPECT_EQ(whole.HexDigest(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  records::Sha256Stream pieces;
  const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  // Feeding the 56-byte message one byte per Update must give the same digest as a single call, so
  // partial blocks have to be carried between calls.
  for (char c : text) pieces.Update(&c, 1);
  EXPECT_EQ(pieces.HexDigest(),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(DigestCache, ReadsEachContentOnceAndAgainWhenItChanges) {
  ScratchDir dir;
  const std::string file = dir.path + "/AP.bin";
  std::ofstream(file) << "abc";
  const std::string db = dir.path + "/results.db";
  records::SqliteStore station;
  std::string error;
  // The station store is opened first and stays open, so the database exists when each DigestCache
  // below is built on it.
  ASSERT_TRUE(station.Open(db, records::SqliteStore::Mode::kStation, &error)) << error;

  std::string hex;
  FileStamp stamp;
  {
    DigestCache cache(db);
    ASSERT_TRUE(cache.Sha256(file, &hex, &stamp, &error)) << error;
    EXPECT_EQ(hex.substr(0, 8), "ba7816bf");
    EXPECT_EQ(stamp.size, 3u);
    // The unchanged file is answered without a second read: FilesRead stays 1 after two Sha256
    // calls.
    ASSERT_TRUE(cache.Sha256(file, &hex, &stamp, &error));
    EXPECT_EQ(cache.FilesRead(), 1);
  }
  {
    DigestCache next(db);  // the station's next run
    ASSERT_TRUE(next.Sha256(file, &hex, &stamp, &error));
    // A new cache on the same database finds the digest the earlier cache kept there, so it reads
    // nothing.
    EXPECT_EQ(next.FilesRead(), 0);
    // Writing abcd makes the file 4 bytes instead of 3, so its stamp no longer matches the kept
    // one and the file is read again.
    std::ofstream(file) << "abcd";
    ASSERT_TRUE(next.Sha256(file, &hex, &stamp, &error));
    EXPECT_EQ(next.FilesRead(), 1);
    EXPECT_EQ(hex.substr(0, 8), "88d4266f");
  }
  // A cache built without a database still works in memory; a missing path fails with that path in
  // the error, and a folder fails too.
  DigestCache memoryOnly;
  EXPECT_FALSE(memoryOnly.Sha256(dir.path + "/none", &hex, &stamp, &error));
  EXPECT_NE(error.find("/none"), std::string::npos);
  EXPECT_FALSE(memoryOnly.Sha256(dir.path, &hex, &stamp, &error));  // a folder
}

TEST(DigestCache, ADigestFromAnotherReadCountsForThatContentOnly) {
  ScratchDir dir;
  const std::string file = dir.path + "/AP.tar.md5";
  std::ofstream(file) << "abc";
  DigestCache cache;
  FileStamp stamp;
  ASSERT_TRUE(records::StampOf(file, &stamp));
  // Remember files a digest under the file's current stamp, and Sha256 then returns it as given,
  // sixty-four 1s that are not the real digest, without reading the file.
  cache.Remember(file, stamp, std::string(64, '1'));
  std::string hex, error;
  ASSERT_TRUE(cache.Sha256(file, &hex, &stamp, &error));
  EXPECT_EQ(hex, std::string(64, '1'));
  EXPECT_EQ(cache.FilesRead(), 0);
  // Six bytes instead of three changes the stamp, so the remembered digest no longer applies and
  // the file is read.
  std::ofstream(file) << "abcdef";
  ASSERT_TRUE(cache.Sha256(file, &hex, &stamp, &error));
  EXPECT_EQ(cache.FilesRead(), 1);
}

}  // namespace
}  // namespace kivo::test
