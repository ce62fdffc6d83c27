// Packages made the way the field makes them (tar, then `md5sum -t` appended, then
// renamed to .md5) pass the check; anything that moves the payload boundary or
// changes a byte fails it with "MD5 hash value is invalid".
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <thread>
#include <vector>

#include "archive/ToolFiles.h"
#include "firmware/CMD5.h"
#include "firmware/PackageMd5.h"
#include "firmware/PackageMd5Log.h"
#include "indicator/TempDir.h"
#include "session/WindowMessages.h"
#include "support/RecordingWindow.h"

namespace kivo::test {
namespace {

// The only log line a failed check writes.
constexpr char kInvalid[] = "MD5 hash value is invalid";

// The field's recipe: a tar file, md5sum's line for it appended, ".md5" added.
std::string FieldPackage(const std::string& tar, const std::string& members) {
  // md5sum -t appends a line of 32 hex digits, two spaces, the tar's name and a newline. For
  // "AP.tar" that trailer is 32 + 2 + 6 + 1 = 41 bytes.
  return "tar -cf " + tar + " " + members + " && md5sum -t " + tar + " >> " + tar + " && mv " +
         tar + " " + tar + ".md5";
}

class PackageMd5Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    // The image sizes are not multiples of either buffer size, so the last read is always partial.
    ASSERT_TRUE(WriteBytes(dir.File("boot.img"), SampleBytes(70000, 5)));
    ASSERT_TRUE(WriteBytes(dir.File("system.img"), SampleBytes(150001, 6)));
  }
  // Runs the check and returns its log lines; the bytes it read go to seen when given.
  std::vector<std::string> Check(const std::string& name, bool* ok,
                                 std::size_t bufferBytes = kMd5BufferBytes,
                                 std::string* seen = nullptr) {
    std::vector<std::string> lines;
    // A default-built sink means no second digest is fed.
    FileBytesSink bytes;
    if (seen != nullptr) {
      // Each chunk is appended as read, so seen ends up holding the bytes in file order.
      bytes = [seen](const unsigned char* b, std::size_t n) {
        seen->append(reinterpret_cast<const char*>(b), n);
      };
    }
    *ok = VerifyPackageMd5(dir.File(name), [&](const std::string& l) { lines.push_back(l); },
                           bufferBytes, bytes);
    return lines;
  }

  TempDir dir;
};

TEST_F(PackageMd5Test, FieldMadePackages) {
  struct Case {
    const char* name;
    std::string make;                          // shell commands that make `file`
    std::function<void(std::string&)> change;  // then applied to its bytes
    const char* file;
    bool pass;
  };
  const Case cases[] = {
      {"as made", FieldPackage("AP.tar", "boot.img system.img"), {}, "AP.tar.md5", true},
      {"upper-case name", FieldPackage("BL_X.TAR", "boot.img"), {}, "BL_X.TAR.md5", true},
      {"upper-case digits", FieldPackage("CP.tar", "boot.img"),
       [](std::string& b) {
         // For "CP.tar" the trailer is 41 bytes, so positions from size - 41 to size - 9 are
         // exactly the 32 digits.
         for (std::size_t i = b.size() - 41; i < b.size() - 9; ++i) {
           b[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(b[i])));
         }
       },
       "CP.tar.md5", true},
      {"empty payload", ": > E.bin && md5sum -t E.bin >> E.bin && mv E.bin E.bin.md5", {},
       "E.bin.md5", true},
      {"renamed one character longer",
       FieldPackage("AP.tar", "boot.img") + " && mv AP.tar.md5 AP1.tar.md5", {}, "AP1.tar.md5",
       false},
      {"CR LF trailer", FieldPackage("AP.tar", "boot.img"),
       [](std::string& b) { b.insert(b.size() - 1, "\r"); }, "AP.tar.md5", false},
      {"one payload byte changed", FieldPackage("AP.tar", "boot.img system.img"),
       [](std::string& b) { b[100000] = static_cast<char>(b[100000] ^ 0x40); }, "AP.tar.md5",
       false},
      {"trailer cut off", FieldPackage("AP.tar", "boot.img"),
       [](std::string& b) { b.resize(b.size() - 41); }, "AP.tar.md5", false},
      {"shorter than its trailer", "head -c 40 boot.img > AP.tar.md5", {}, "AP.tar.md5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Shell runs the case's commands inside the temporary directory.
    ASSERT_TRUE(Shell(dir.File(""), c.make));
    if (c.change) {
      std::string bytes = ReadBytes(dir.File(c.file));
      c.change(bytes);
      ASSERT_TRUE(WriteBytes(dir.File(c.file), bytes));
    }
    // Both the default buffer and a 4096-byte one are used, so a verdict cannot depend on where
    // chunks break.
    for (std::size_t buffer : {kMd5BufferBytes, std::size_t{4096}}) {
      // With and without a second digest fed from the same read: same verdict and
      // lines, and a passing check hands over every byte of the file in order.
      for (bool feed : {false, true}) {
        // ok starts at the wrong answer, so the check must set it for the test to pass.
        bool ok = !c.pass;
        std::string seen;
        std::vector<std::string> lines = Check(c.file, &ok, buffer, feed ? &seen : nullptr);
        EXPECT_EQ(ok, c.pass) << "buffer " << buffer << " feed " << feed;
        EXPECT_EQ(lines, c.pass ? std::vector<std::string>{} : std::vector<std::string>{kInvalid});
        if (feed && c.pass) {
          EXPECT_TRUE(seen == ReadBytes(dir.File(c.file))) << "buffer " << buffer;
        }
      }
    }
    ::unlink(dir.File(c.file).c_str());
  }
}

TEST_F(PackageMd5Test, MissingFileOrFolderFailsSilently) {
  // A folder carrying the package suffix must fail just like a missing file, with no log line.
  ASSERT_TRUE(Shell(dir.File(""), "mkdir folder.md5"));
  for (const char* name : {"absent.tar.md5", "folder.md5"}) {
    bool ok = true;
    EXPECT_TRUE(Check(name, &ok).empty()) << name;
    EXPECT_FALSE(ok) << name;
  }
}

// The payload length is the file length minus a trailer of 35 + the name's length without ".md5".
// Example: 10041 - 41 = 10000. If the file is shorter than the trailer, there is no value.
TEST_F(PackageMd5Test, PayloadLengthComesFromLengthAndName) {
  EXPECT_EQ(Md5PayloadLength(41, "AP.tar.md5"), 0u);
  EXPECT_EQ(Md5PayloadLength(10041, "AP.tar.md5"), 10000u);
  EXPECT_EQ(Md5PayloadLength(40, "AP.tar.md5"), std::nullopt);
  EXPECT_EQ(Md5PayloadLength(0, ".md5"), std::nullopt);
  // For the bare name ".md5" the trailer is 35 bytes, so a 35-byte file is all trailer and its
  // payload is empty.
  EXPECT_EQ(Md5PayloadLength(35, ".md5"), 0u);
}

// FileDigest reads from the descriptor's current offset. The file is "xxabcdef", so offset 2 is
// 'a' and offset 5 is 'd'.
TEST(CMD5Test, DigestOfAStretchOfAFile) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  ASSERT_TRUE(WriteBytes(dir.File("f"), "xxabcdef"));
  struct Case {
    off_t start;
    std::uint64_t length;
    std::size_t buffer;
    const char* digest;
    bool shortRead;
  };
  const Case cases[] = {
      {2, 0, 4, "D41D8CD98F00B204E9800998ECF8427E", false},
      {2, 3, 4, "900150983CD24FB0D6963F7D28E17F72", false},  // "abc"
      {2, 3, 1, "900150983CD24FB0D6963F7D28E17F72", false},
      {2, 6, 4, "E80B5017098950FC58AAD83C8C14978E", false},  // "abcdef" over two reads
      {5, 4, 64, "F12D1FDF3F72DFF8C5CC1987E1B85879", true},  // "def" and a zero byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digest);
    int fd = ::open(dir.File("f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, c.start, SEEK_SET), c.start);
    std::vector<unsigned char> buffer(c.buffer);
    // Starts at the opposite of the expected flag, so FileDigest must write it.
    bool shortRead = !c.shortRead;
    EXPECT_EQ(CMD5().FileDigest(fd, buffer.data(), buffer.size(), c.length, &shortRead), c.digest);
    EXPECT_EQ(shortRead, c.shortRead);
    ::close(fd);
  }
}

// Checks run one at a time: the log sink of one check never overlaps another's.
TEST_F(PackageMd5Test, ChecksRunOneAtATime) {
  // Random bytes carry no valid trailer, so each of the four checks fails and logs a line.
  ASSERT_TRUE(WriteBytes(dir.File("bad.tar.md5"), SampleBytes(200000, 9)));
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  auto sink = [&](const std::string&) {
    // A nonzero previous count means another sink call was still running.
    if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
    // The sleep widens the window in which an overlap would be seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    inside.fetch_sub(1);
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] { EXPECT_FALSE(VerifyPackageMd5(dir.File("bad.tar.md5"), sink)); });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(PackageMd5Test, LogLinesReachTheWindowAsReportsOfNoDevice) {
  ASSERT_TRUE(WriteBytes(dir.File("bad.tar.md5"), SampleBytes(1000, 9)));
  RecordingWindow window;
  // Md5LogToWindow turns each log line into a report posted to the recording window.
  EXPECT_FALSE(VerifyPackageMd5(dir.File("bad.tar.md5"), Md5LogToWindow(window.Window())));
  std::vector<Report> reports = window.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].msg, UM_LOG);
  EXPECT_EQ(reports[0].socket, -1);
  EXPECT_EQ(reports[0].deviceId, -1);
  EXPECT_EQ(reports[0].text, kInvalid);
  EXPECT_EQ(reports[0].value1, 0);
  EXPECT_EQ(reports[0].value2, 0);
}

}  // namespace
}  // namespace kivo::test
