// What DecompressFile does around the decoder: files that cannot be opened, read or
// written, cancellation, and the progress it sends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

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
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.err, "gun cannot open " + In() + "\n");
  EXPECT_FALSE(Exists(Out()));

  MakeGzip("gzip -c data > in");
  const std::string nowhere = dir.File("no/such/folder");
  run = Gun(In(), nowhere);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.err, "gun cannot create " + nowhere + "\n");
  EXPECT_TRUE(Exists(In()));
}

TEST_F(FileOutcomeTest, ReadErrorNamesTheInput) {
  ASSERT_TRUE(Shell(dir.File(""), "mkdir folder"));
  GunRun run = Gun(dir.File("folder"), Out());
  EXPECT_EQ(run.result, 0);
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
  for (const char* make : {"gzip -c data > in", "compress -c data > in"}) {
    SCOPED_TRACE(make);
    MakeGzip(make);
    GunRun run;
    {
      FileSizeLimit limit(64 * 1024);
      run = Gun(In(), Out());
    }
    EXPECT_EQ(run.result, 0);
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

    EXPECT_EQ(run.result, 1);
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
    EXPECT_EQ(run.result, 0);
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

}  // namespace
}  // namespace kivo::test
