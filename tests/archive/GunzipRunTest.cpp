// The decompression window's protocol without a toolkit: the worker reports progress
// and its finish through UM_GUNZIP; Cancel waits for the worker while still serving
// it, and the decoder stops before the next member.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "archive/ArchiveTestSupport.h"
#include "archive/DecompressCancel.h"
#include "archive/GunzipRun.h"
#include "archive/ToolFiles.h"
#include "platform/Clock.h"

namespace kivo::test {
namespace {

class GunzipRunTest : public ArchiveFixture {
 protected:
  void SetUp() override {
    ArchiveFixture::SetUp();
    Sample("data", 300000, 21);
  }
};

TEST_F(GunzipRunTest, ReportsTheOutcomeAfterItsProgress) {
  struct Case {
    const char* make;
    bool good;
  };
  const Case cases[] = {
      {"gzip -c data > in", true},
      {"compress -c data > in", true},
      {"gzip -c data | head -c 50000 > in", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.make);
    ASSERT_TRUE(Shell(dir.File(""), c.make));
    std::vector<int> percents;
    StderrCapture capture;
    DecompressOutcome outcome =
        RunGunzip(In(), Out(), {[&](int p) { percents.push_back(p); }, {}});
    std::string err = capture.Take();

    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(Exists(In()), !c.good);
    if (c.good) {
      EXPECT_EQ(outcome.status, DecompressStatus::kSucceeded);
      EXPECT_EQ(outcome.reason, "");
      EXPECT_EQ(err, "");
      EXPECT_TRUE(SameBytes(ReadBytes(Out()), ReadBytes(dir.File("data"))));
    } else {
      EXPECT_EQ(outcome.status, DecompressStatus::kFailed);
      EXPECT_EQ(outcome.reason, "gun unexpected end of file on " + In());
      EXPECT_EQ(err, outcome.reason + "\n");
      EXPECT_FALSE(Exists(Out()));
    }
  }
}

TEST_F(GunzipRunTest, CancelBeforeTheWorkerStartsTouchesNothing) {
  ASSERT_TRUE(Shell(dir.File(""), "gzip -c data > in"));
  DecompressOutcome outcome = RunGunzip(In(), Out(), {{}, [] { return true; }});
  EXPECT_EQ(outcome.status, DecompressStatus::kCancelled);
  EXPECT_TRUE(Exists(In()));
  EXPECT_FALSE(Exists(Out()));
  EXPECT_EQ(DecompressCancel.load(), 0);
}

// The input is a pipe fed by the test, so the cancel certainly arrives while the
// first member is being decoded: the worker finishes that member, then stops.
TEST_F(GunzipRunTest, CancelDuringAMemberStopsBeforeTheNext) {
  ASSERT_TRUE(Shell(dir.File(""), "gzip -1 -c data > first && gzip -c data > second && mkfifo in"));
  const std::string first = ReadBytes(dir.File("first"));
  const std::string second = ReadBytes(dir.File("second"));
  ASSERT_GT(first.size(), 2 * kGunzipInputBytes);

  // The worker closes the pipe after the first member; the feeder's last write then fails.
  sighandler_t oldPipeHandler = ::signal(SIGPIPE, SIG_IGN);
  std::thread feeder([&] {
    int fd = ::open(In().c_str(), O_WRONLY);
    if (fd < 0) return;
    // Enough for the first refill, then the rest only once the cancel is set.
    WriteAllBytes(fd, first.substr(0, kGunzipInputBytes));
    while (DecompressCancel.load() == 0) platform::SleepMs(1);
    WriteAllBytes(fd, first.substr(kGunzipInputBytes) + second);
    ::close(fd);
  });
  bool progressSeen = false;
  StderrCapture capture;
  DecompressOutcome outcome = RunGunzip(
      In(), Out(), {[&](int) { progressSeen = true; }, [&] { return progressSeen; }});
  std::string err = capture.Take();
  feeder.join();
  ::signal(SIGPIPE, oldPipeHandler);

  EXPECT_EQ(outcome.status, DecompressStatus::kCancelled);
  EXPECT_EQ(outcome.reason, "gun internal error--aborting");
  EXPECT_EQ(err, "gun internal error--aborting\n");
  EXPECT_FALSE(Exists(Out()));
  EXPECT_TRUE(Exists(In()));
  EXPECT_EQ(DecompressCancel.load(), 0);
}

}  // namespace
}  // namespace kivo::test
