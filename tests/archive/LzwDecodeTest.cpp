// compress (LZW) files made by ncompress decode to exactly what `uncompress -c`
// gives, for every code width and with and without block mode; broken streams fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "archive/ArchiveTestSupport.h"
#include "archive/LzwTestEncoder.h"
#include "archive/ToolFiles.h"

namespace kivo::test {
namespace {

class LzwDecodeTest : public ArchiveFixture {
 protected:
  void SetUp() override {
    ArchiveFixture::SetUp();
    // Large enough to fill the 9- and 12-bit tables many times over, so that block
    // mode emits clear codes and widths change.
    Sample("data", 400000, 7);
  }
};

// The installed compress makes block-mode streams only (its -C and -b9 streams do not
// survive its own uncompress once the table fills), so 9 bits is tested on an input
// too short to fill the table; LzwTestEncoder covers the rest below.
TEST_F(LzwDecodeTest, ToolMadeFilesDecodeLikeUncompress) {
  struct Case {
    const char* name;
    const char* make;
    int flags;  // the header's third byte
  };
  const Case cases[] = {
      {"16 bits", "compress -c data > in", 0x90},
      {"12 bits, table refilled", "compress -b12 -c data > in", 0x8C},
      {"9 bits, table not full", "head -c 300 data | compress -b9 -c > in", 0x89},
      {"one byte", "printf x | compress -c > in; test -s in", 0x90},
      {"no codes", "compress -c < /dev/null > in; test -s in", 0x90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Shell(dir.File(""), c.make));
    std::string file = ReadBytes(In());
    ASSERT_GE(file.size(), 3u);
    ASSERT_EQ(static_cast<unsigned char>(file[2]), c.flags);
    Shell(dir.File(""), "uncompress -c < in > ref 2>/dev/null; true");

    GunRun run = Gun(In(), Out());
    EXPECT_EQ(run.status, DecompressStatus::kSucceeded);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(SameBytes(ReadBytes(Out()), ReadBytes(dir.File("ref"))));
    EXPECT_FALSE(Exists(In()));
  }
}

TEST_F(LzwDecodeTest, EncodedStreamsDecodeLikeUncompress) {
  struct Case {
    const char* name;
    LzwEncoding how;
    bool toolAgrees;  // uncompress decodes it to the same data
  };
  const Case cases[] = {
      {"16 bits, no block mode", {16, false, 0, 0}, true},
      {"12 bits, no block mode, table full", {12, false, 0, 0}, true},
      {"10 bits, no block mode, table full", {10, false, 0, 0}, true},
      {"12 bits, clear codes", {12, true, 0, 3000}, true},
      {"16 bits, clear codes", {16, true, 0, 20000}, true},
      // compress writes 9 but widens to 10: decoded as 10 (uncompress fails on it).
      {"header 9, block mode", {10, true, 9, 0}, false},
      {"header 9, no block mode", {10, false, 9, 0}, false},
  };
  const std::string data = ReadBytes(dir.File("data")).substr(0, 150000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytes(In(), LzwTestEncoder::Encode(data, c.how)));
    if (c.toolAgrees) {
      ASSERT_TRUE(Shell(dir.File(""), "uncompress -c < in > ref"));
      ASSERT_TRUE(SameBytes(ReadBytes(dir.File("ref")), data)) << "the encoder itself is wrong";
    }
    GunRun run = Gun(In(), Out());
    EXPECT_EQ(run.status, DecompressStatus::kSucceeded);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(SameBytes(ReadBytes(Out()), data));
  }
}

// Each code repeats the previous string plus its first byte, the entry being defined:
// strings of 1, 2, 3, ... zeros, until the last is longer than the output buffer
// (what long runs of zeros in an image lead to).
TEST_F(LzwDecodeTest, StringsLongerThanTheOutputBuffer) {
  const unsigned longest = 33000;
  std::vector<unsigned> codes = {0};
  for (unsigned code = 257; codes.size() < longest; ++code) codes.push_back(code);
  ASSERT_TRUE(WriteBytes(In(), LzwTestEncoder::Pack(codes, {16, true, 0, 0})));

  GunRun run = Gun(In(), Out());
  EXPECT_EQ(run.status, DecompressStatus::kSucceeded);
  EXPECT_EQ(run.err, "");
  const std::uint64_t total = std::uint64_t{longest} * (longest + 1) / 2;
  struct stat st {};
  ASSERT_EQ(::stat(Out().c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), total);
  EXPECT_TRUE(Shell(dir.File(""), "cmp -s -n " + std::to_string(total) + " out /dev/zero"));
  ::unlink(Out().c_str());
}

// Packs codes of `bits` bits each, least significant bit first, as compress does.
std::string PackCodes(const std::vector<unsigned>& codes, unsigned bits) {
  std::string out;
  unsigned acc = 0;
  unsigned have = 0;
  for (unsigned code : codes) {
    acc |= code << have;
    have += bits;
    while (have >= 8) {
      out += static_cast<char>(acc & 0xFF);
      acc >>= 8;
      have -= 8;
    }
  }
  if (have > 0) out += static_cast<char>(acc & 0xFF);
  return out;
}

TEST_F(LzwDecodeTest, BrokenStreamsFail) {
  const std::string header("\x1f\x9d\x90", 3);
  // Eight 9-bit codes fill a group of nine bytes; the next code starts on a byte
  // boundary and needs two bytes.
  const std::string fullGroup = PackCodes({'A', 'B', 'A', 256 + 2, 'C', 'A', 'B', 'C'}, 9);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;  // empty: unexpected end of file
  };
  const Case cases[] = {
      // The first code is 9 bits: 'A' and the low bit of the next byte.
      {"first code above 255", std::string("\x1f\x9d\x90" "A\x01", 5), "invalid lzw code"},
      // 9-bit code 511 right after the first code, with 256 entries defined.
      {"code beyond the next entry", "\x1f\x9d\x10" + PackCodes({'A', 511}, 9),
       "invalid lzw code"},
      {"8 bits", std::string("\x1f\x9d\x88" "A\0", 5), "lzw bits out of range"},
      {"17 bits", std::string("\x1f\x9d\x91" "A\0", 5), "lzw bits out of range"},
      {"reserved flags", std::string("\x1f\x9d\xf0" "A\0", 5), "unknown lzw flags set"},
      {"no flags byte", std::string("\x1f\x9d", 2), ""},
      {"first code cut", std::string("\x1f\x9d\x90" "A", 4), ""},
      {"later code cut", header + fullGroup + "D", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytes(In(), c.bytes));
    GunRun run = Gun(In(), Out());
    std::string expected = *c.message == '\0'
                               ? "gun unexpected end of file on " + In() + "\n"
                               : "gun data error on " + In() + ": " + c.message + "\n";
    EXPECT_EQ(run.status, DecompressStatus::kFailed);
    EXPECT_EQ(run.err, expected);
    EXPECT_FALSE(Exists(Out()));
    EXPECT_TRUE(Exists(In()));
  }
}

}  // namespace
}  // namespace kivo::test
