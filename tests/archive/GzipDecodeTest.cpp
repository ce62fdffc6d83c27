// gzip files made by gzip and pigz decode to exactly what `gzip -dc` gives; broken
// ones fail with their message, leave no output and keep the input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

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
      {"stored blocks", "pigz -0 -c data > in", false},
      // Pages of zeros are left as gaps in the output, also at its end.
      {"zeros around data",
       "{ head -c 3000000 /dev/zero; cat small; head -c 2000000 /dev/zero; } | gzip -c > in",
       false},
      {"only zeros", "head -c 1500000 /dev/zero | gzip -c > in", false},
      {"members across output blocks",
       "for i in 1 2 3 4 5; do cat data data data data | gzip -1 -c; done > in", false},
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

// Raw deflate data of payload, made by zlib itself; with finalBlock, its last
// finalBlock bytes make a final block of their own after a flush.
std::string Deflate(const std::string& payload, std::size_t finalBlock = 0) {
  std::string raw(compressBound(payload.size()) + 64, '\0');
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
  z.next_out = reinterpret_cast<Bytef*>(raw.data());
  z.avail_out = static_cast<uInt>(raw.size());
  z.avail_in = static_cast<uInt>(payload.size() - finalBlock);
  bool done = finalBlock == 0 || deflate(&z, Z_SYNC_FLUSH) == Z_OK;
  z.avail_in += static_cast<uInt>(finalBlock);
  done = done && deflate(&z, Z_FINISH) == Z_STREAM_END;
  raw.resize(done ? z.total_out : 0);
  deflateEnd(&z);
  return raw;
}

std::string Le32(uLong value) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((value >> (8 * i)) & 0xFF);
  return s;
}

// A whole member: header (flags and the fields after the fixed part as given), data,
// trailer.
std::string Member(const std::string& payload, char flags, const std::string& fields,
                   std::size_t finalBlock = 0) {
  std::string file = {'\x1f', '\x8b', 8, flags, 0, 0, 0, 0, 0, 3};
  file += fields;
  file += Deflate(payload, finalBlock);
  file += Le32(crc32(0, reinterpret_cast<const Bytef*>(payload.data()),
                     static_cast<uInt>(payload.size())));
  file += Le32(payload.size());
  return file;
}

// A member with every optional header field.
TEST_F(GzipDecodeTest, OptionalHeaderFieldsAreSkipped) {
  std::string payload = SampleBytes(20000, 3);
  std::string head = {'\x1f', '\x8b', 8, 0x02 | 0x04 | 0x08 | 0x10, 0, 0, 0, 0, 0, 3};
  std::string fields = std::string("\x05\x00" "ab\x02\x00x", 7);  // extra field of 5 bytes
  fields += std::string("name.tar\0", 9);
  fields += std::string("a comment\0", 10);
  uLong headerCrc = crc32(0, reinterpret_cast<const Bytef*>((head + fields).data()),
                          static_cast<uInt>(head.size() + fields.size()));
  fields += static_cast<char>(headerCrc & 0xFF);  // the low 16 bits: gzip checks them
  fields += static_cast<char>((headerCrc >> 8) & 0xFF);
  ASSERT_TRUE(WriteBytes(In(), Member(payload, head[3], fields)));

  ASSERT_TRUE(Shell(dir.File(""), "gzip -dc < in > ref"));  // the tool agrees it is valid
  GunRun run = Gun(In(), Out());
  EXPECT_EQ(run.status, DecompressStatus::kSucceeded);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(SameBytes(ReadBytes(Out()), payload));
}

// The inflater reads ahead of the deflate data and may hold a block header that an
// input refill cut in two: the trailer is found wherever the data ends against a
// refill, with the final block's header (a short final block of its own) before,
// across or after it, and the next member after the trailer.
TEST_F(GzipDecodeTest, TrailerAcrossAnInputRefill) {
  const std::string payload = SampleBytes(40000, 4);
  const std::size_t finalBlock = 600;
  const std::string secondPayload = SampleBytes(3000, 5);
  const std::string second = Member(secondPayload, 0, "");
  const std::size_t fixed = 10 + 1 + Deflate(payload, finalBlock).size();  // header, name's end, data
  ASSERT_LT(fixed + 600, kGunzipInputBytes);
  for (std::size_t end = kGunzipInputBytes - 512; end <= kGunzipInputBytes + 12; ++end) {
    SCOPED_TRACE("data ends at " + std::to_string(end));
    const std::string name(end - fixed, 'n');
    ASSERT_TRUE(WriteBytes(In(), Member(payload, 0x08, name + '\0', finalBlock) + second));
    GunRun run = Gun(In(), Out());
    ASSERT_EQ(run.status, DecompressStatus::kSucceeded);
    ASSERT_EQ(run.err, "");
    ASSERT_TRUE(SameBytes(ReadBytes(Out()), payload + secondPayload));
  }
}

// Long runs of zeros, as system images have, are not written: the output keeps them
// as gaps, on a file system that has them.
TEST_F(GzipDecodeTest, PagesOfZerosStayGapsInTheOutput) {
  ASSERT_TRUE(Shell(dir.File(""), "truncate -s 4M probe"));
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("probe").c_str(), &st), 0);
  if (st.st_blocks != 0) GTEST_SKIP() << "this file system keeps no gaps";

  ASSERT_TRUE(Shell(dir.File(""),
                    "{ head -c 3000000 /dev/zero; cat small; head -c 2000000 /dev/zero; } | "
                    "gzip -c > in && gzip -dc < in > ref"));
  GunRun run = Gun(In(), Out());
  EXPECT_EQ(run.status, DecompressStatus::kSucceeded);
  EXPECT_TRUE(SameBytes(ReadBytes(Out()), ReadBytes(dir.File("ref"))));
  ASSERT_EQ(::stat(Out().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 5005000);
  EXPECT_LE(st.st_blocks * 512, 64 * 1024) << "only the pages around the data are stored";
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

// An input that cannot be read again (a pipe) keeps no copy of the damaged member for
// zlib to name: the text then says what kind of fault the inflater met.
TEST_F(GzipDecodeTest, DamageReadFromAPipeIsStillNamed) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"bad block type", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\x07", 11),
       "invalid deflate block"},
      // A fixed block whose first symbol is a match (length 3, distance 1), then a
      // trailer's worth of zeros.
      {"distance too far back",
       std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\x03\x02\0" "\0\0\0\0\0\0\0\0", 21),
       "invalid distance too far back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], c.bytes.data(), c.bytes.size()),
              static_cast<ssize_t>(c.bytes.size()));
    ::close(fds[1]);
    const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
    GunRun run = Gun(path, Out());
    ::close(fds[0]);
    EXPECT_EQ(run.status, DecompressStatus::kFailed);
    EXPECT_EQ(run.err, "gun data error on " + path + ": " + c.message + "\n");
    EXPECT_FALSE(Exists(Out()));
  }
}

}  // namespace
}  // namespace kivo::test
