// What DecompressFile does around the decoder: files that cannot be opened, read or
// written, cancellation, and the progress it sends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "archive/ArchiveTestSupport.h"
#include "archive/DecompressCancel.h"
#include "archive/ToolFiles.h"

namespace kivo::test {
namespace {

class FileOutcomeTest : public ArchiveFixture {
 protected:
  void SetUp() override {
    ArchiveFixture::SetUp();
    DecompressCancel.store(0);
  }
  void TearDown() override { DecompressCancel.store(0); }
  void MakeGzip(const std::string& command) {
    Sample("data", 200000, 11);
    Sample("noise", 200000, 12);
    ASSERT_TRUE(Shell(dir.File(""), command));
  }
};

TEST_F(FileOutcomeTest, MissingInputAndUncreatableOutput) {
  GunRun run = Gun(In(), Out());
  EXPECT_EQ(run.status, DecompressStatus::kFailed);
  EXPECT_EQ(run.err, "gun cannot open " + In() + "\n");
  EXPECT_FALSE(Exists(Out()));

  MakeGzip("gzip -c data > in");
  const std::string nowhere = dir.File("no/such/folder");
  run = Gun(In(), nowhere);
  EXPECT_EQ(run.status, DecompressStatus::kFailed);
  EXPECT_EQ(run.err, "gun cannot create " + nowhere + "\n");
  EXPECT_TRUE(Exists(In()));
}

TEST_F(FileOutcomeTest, ReadErrorNamesTheInput) {
  ASSERT_TRUE(Shell(dir.File(""), "mkdir folder"));
  GunRun run = Gun(dir.File("folder"), Out());
  EXPECT_EQ(run.status, DecompressStatus::kFailed);
  EXPECT_EQ(run.err, "gun read error on " + dir.File("folder") + ": Is a directory\n");
  EXPECT_FALSE(Exists(Out()));
  EXPECT_TRUE(Exists(dir.File("folder")));
}

// The output may not grow past 64 KiB while it lives: writes then fail with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_saved;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    ::signal(SIGXFSZ, m_oldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_saved{};
  sighandler_t m_oldHandler;
};

TEST_F(FileOutcomeTest, WriteErrorNamesTheOutput) {
  for (const char* make : {"gzip -c data > in", "compress -c data > in",
                           "head -c 200000 /dev/zero | gzip -c > in"}) {
    SCOPED_TRACE(make);
    MakeGzip(make);
    GunRun run;
    {
      FileSizeLimit limit(64 * 1024);
      run = Gun(In(), Out());
    }
    EXPECT_EQ(run.status, DecompressStatus::kFailed);
    EXPECT_EQ(run.err, "gun write error on " + Out() + ": File too large\n");
    EXPECT_FALSE(Exists(Out()));
    EXPECT_TRUE(Exists(In()));
  }
}

TEST_F(FileOutcomeTest, CancelTakesEffectBeforeTheNextMember) {
  struct Case {
    const char* name;
    const char* make;
    bool cancelFirst;  // before the first member rather than at the first progress
  };
  const Case cases[] = {
      {"before anything", "gzip -c data > in", true},
      {"during the only member", "gzip -c noise > in", false},
      {"between two members", "gzip -c noise > in && gzip -c data >> in", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeGzip(c.make);
    DecompressCancel.store(c.cancelFirst ? 1 : 0);
    ProgressRecorder progress;
    progress.onProgress = [](int) { DecompressCancel.store(1); };
    GunRun run = Gun(In(), Out(), &progress);
    DecompressCancel.store(0);

    EXPECT_EQ(run.status, DecompressStatus::kCancelled);
    EXPECT_EQ(run.err, "gun internal error--aborting\n");
    EXPECT_FALSE(Exists(Out()));
    EXPECT_TRUE(Exists(In()));
    if (!c.cancelFirst) {
      // The member being decoded when the cancel came was read to its end.
      ASSERT_FALSE(progress.percents.empty());
      EXPECT_GT(progress.percents.size(), 1u);
    }
  }
}

TEST_F(FileOutcomeTest, ProgressRunsFromTheFirstRefillToOneHundred) {
  struct Case {
    const char* name;
    const char* make;
    bool oneStep;  // the whole input fits one refill
  };
  const Case cases[] = {
      {"empty input", ": > in", true},
      {"below 128 bytes", "printf hello | gzip -c > in", true},
      {"one refill", "head -c 20000 data | gzip -c > in", true},
      {"many refills", "cat noise data noise | gzip -1 -c > in", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeGzip(c.make);
    ProgressRecorder progress;
    GunRun run = Gun(In(), Out(), &progress);
    EXPECT_EQ(run.status, DecompressStatus::kSucceeded);
    ASSERT_FALSE(progress.percents.empty());
    EXPECT_EQ(progress.percents.back(), 100);
    if (c.oneStep) {
      EXPECT_EQ(progress.percents.size(), 1u);
    } else {
      EXPECT_GT(progress.percents.size(), 3u);
    }
    for (std::size_t i = 1; i < progress.percents.size(); ++i) {
      EXPECT_GT(progress.percents[i], progress.percents[i - 1]);
    }
  }
}

TEST(InputPercentTest, CountsInputsOfAnySize) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  struct Case {
    std::uint64_t read;
    std::uint64_t size;
    int percent;
  };
  const Case cases[] = {
      {0, 0, 100},                              // an empty input is done at once
      {0, 100, 0},          {99, 100, 99},      {100, 100, 100},
      {130, 128, 100},                          // the file grew meanwhile
      {1, 127, 0},          {127, 128, 99},
      {2 * kGiB, 4 * kGiB, 50},                 // the 32-bit size limit and beyond
      {4 * kGiB - 1, 4 * kGiB, 99},
      {4 * kGiB, 5 * kGiB, 80},
      {6 * kGiB, 5 * kGiB, 100},
      {kGiB / 10, 10 * kGiB, 0},                // 1% only at the full hundredth
      {kGiB / 10 + 1, 10 * kGiB, 1},
      {std::uint64_t{1} << 62, (std::uint64_t{1} << 63) - 1, 50},  // no overflow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.read) + " of " + std::to_string(c.size));
    EXPECT_EQ(InputPercent(c.read, c.size), c.percent);
  }
}

// An input of 4 GiB and more without writing it: a gzip member followed by a hole up
// to just past 4 GiB. The member decodes; the rest is trailing garbage.
TEST_F(FileOutcomeTest, InputsOfFourGibibytesAndMoreDecompress) {
  MakeGzip("gzip -c data > in");
  ASSERT_EQ(::truncate(In().c_str(), (off_t{1} << 32) + 4096), 0);
  ProgressRecorder progress;
  GunRun run = Gun(In(), Out(), &progress);
  EXPECT_EQ(run.status, DecompressStatus::kSucceeded);
  EXPECT_EQ(run.err, "gun warning: trailing garbage ignored in " + In() + "\n");
  EXPECT_TRUE(SameBytes(ReadBytes(Out()), ReadBytes(dir.File("data"))));
  EXPECT_FALSE(Exists(In()));
  EXPECT_TRUE(progress.percents.empty()) << "the member's refills are below 1% of 4 GiB";
}

}  // namespace
}  // namespace kivo::test
