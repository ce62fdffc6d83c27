// gzip files made by gzip and pigz decode to exactly what `gzip -dc` gives; broken
// ones fail with their message, leave no output and keep the input.
#include <gtest/gtest.h>
#include <zlib.h>

#include "archive/ArchiveTestSupport.h"
#include "archive/ToolFiles.h"

namespace kivo::test {
namespace {

class GzipDecodeTest : public ArchiveFixture {
 protected:
  void SetUp() override {
    ArchiveFixture::SetUp();
    Sample("data", 300000, 1);
    Sample("small", 5000, 2);
  }
};

struct GoodCase {
  const char* name;
  const char* make;  // shell command in the test folder that writes "in"
  bool garbage;      // ends with bytes after the last member
};

TEST_F(GzipDecodeTest, ToolMadeFilesDecodeLikeGzip) {
  const GoodCase cases[] = {
      {"single member", "gzip -c data > in", false},
      {"best, no name", "gzip -9 -n -c data > in", false},
      {"two members", "gzip -c data > in && gzip -1 -c small >> in", false},
      {"pigz blocks", "pigz -b 128 -c data > in", false},
      {"member of nothing", "gzip -c < /dev/null > in", false},
      {"empty file", ": > in", false},
      {"trailing text", "gzip -c small > in && printf 'not gzip' >> in", true},
      {"trailing zeros", "gzip -c small > in && head -c 512 /dev/zero >> in", true},
      {"magic then garbage", "gzip -c small > in && printf '\\037junk' >> in", true},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Shell(dir.File(""), c.make));
    Shell(dir.File(""), "gzip -dcq in > ref 2>/dev/null; true");
    std::string expected = ReadBytes(dir.File("ref"));

    GunRun run = Gun(In(), Out());
    EXPECT_EQ(run.status, DecompressStatus::kSucceeded);
    EXPECT_TRUE(SameBytes(ReadBytes(Out()), expected));
    EXPECT_FALSE(Exists(In())) << "the input is deleted on success";
    EXPECT_EQ(run.err, c.garbage ? "gun warning: trailing garbage ignored in " + In() + "\n"
                                 : std::string());
  }
}

// A member with every optional header field, deflated by zlib itself.
TEST_F(GzipDecodeTest, OptionalHeaderFieldsAreSkipped) {
  std::string payload = SampleBytes(20000, 3);
  std::string raw(compressBound(payload.size()) + 64, '\0');
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(payload.data());
  z.avail_in = static_cast<uInt>(payload.size());
  z.next_out = reinterpret_cast<Bytef*>(raw.data());
  z.avail_out = static_cast<uInt>(raw.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  raw.resize(z.total_out);
  deflateEnd(&z);

  std::string file = {'\x1f', '\x8b', 8, 0x02 | 0x04 | 0x08 | 0x10, 0, 0, 0, 0, 0, 3};
  file += std::string("\x05\x00" "ab\x02\x00x", 7);  // extra field of 5 bytes
  file += std::string("name.tar\0", 9);
  file += std::string("a comment\0", 10);
  uLong headerCrc = crc32(0, reinterpret_cast<const Bytef*>(file.data()),
                          static_cast<uInt>(file.size()));
  file += static_cast<char>(headerCrc & 0xFF);  // the low 16 bits: gzip checks them
  file += static_cast<char>((headerCrc >> 8) & 0xFF);
  file += raw;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(payload.data()),
                    static_cast<uInt>(payload.size()));
  for (int i = 0; i < 4; ++i) file += static_cast<char>((crc >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) file += static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
  ASSERT_TRUE(WriteBytes(In(), file));

  ASSERT_TRUE(Shell(dir.File(""), "gzip -dc < in > ref"));  // the tool agrees it is valid
  GunRun run = Gun(In(), Out());
  EXPECT_EQ(run.status, DecompressStatus::kSucceeded);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(SameBytes(ReadBytes(Out()), payload));
}

struct BadCase {
  const char* name;
  std::function<std::string(const std::string& good)> damage;
  const char* message;  // after "gun data error on <in>: ", or a whole line with %s
};

std::string Flip(std::string s, std::size_t pos) {
  s[pos] = static_cast<char>(s[pos] ^ 0x01);
  return s;
}

TEST_F(GzipDecodeTest, BrokenFilesFailWithTheirMessage) {
  ASSERT_TRUE(Shell(dir.File(""), "gzip -c data > good && gzip -c small > second"));
  const std::string good = ReadBytes(dir.File("good"));
  const std::string second = ReadBytes(dir.File("second"));
  const std::string eof = "gun unexpected end of file on %s\n";
  const BadCase cases[] = {
      {"wrong CRC", [](const std::string& g) { return Flip(g, g.size() - 8); },
       "incorrect data check"},
      {"wrong length", [](const std::string& g) { return Flip(g, g.size() - 1); },
       "incorrect length check"},
      {"second member's CRC",
       [&](const std::string& g) { return g + Flip(second, second.size() - 5); },
       "incorrect data check"},
      {"not gzip", [](const std::string&) { return std::string("plain text, no header"); },
       "incorrect header check"},
      {"lone magic byte", [](const std::string&) { return std::string("\x1f"); },
       "incorrect header check"},
      {"method 7", [](const std::string& g) { std::string s = g; s[2] = 7; return s; },
       "unknown compression method"},
      {"reserved flag", [](const std::string& g) { std::string s = g; s[3] = 0x20; return s; },
       "unknown header flags set"},
      {"bad block type",
       [](const std::string&) { return std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\x07", 11); },
       "invalid block type"},
      {"cut in the data", [](const std::string& g) { return g.substr(0, g.size() / 2); },
       eof.c_str()},
      {"cut in the trailer", [](const std::string& g) { return g.substr(0, g.size() - 3); },
       eof.c_str()},
      {"cut in the header", [](const std::string& g) { return g.substr(0, 5); }, eof.c_str()},
      {"cut in the name", [](const std::string&) { return std::string("\x1f\x8b\x08\x08\0\0\0\0\0\x03nam", 13); },
       eof.c_str()},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytes(In(), c.damage(good)));
    GunRun run = Gun(In(), Out());
    std::string expected = c.message;
    if (expected.find("%s") != std::string::npos) {
      expected.replace(expected.find("%s"), 2, In());
    } else {
      expected = "gun data error on " + In() + ": " + expected + "\n";
    }
    EXPECT_EQ(run.status, DecompressStatus::kFailed);
    EXPECT_EQ(run.err, expected);
    EXPECT_FALSE(Exists(Out())) << "the output is deleted on failure";
    EXPECT_TRUE(Exists(In())) << "the input is kept on failure";
  }
}

}  // namespace
}  // namespace kivo::test
