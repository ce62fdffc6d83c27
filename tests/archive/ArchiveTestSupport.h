// Runs DecompressFile the way the worker does and collects what it reports: its
// outcome, its stderr line and the progress it sends.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/Decompress.h"
#include "archive/GunzipMessages.h"
#include "archive/StderrCapture.h"
#include "archive/ToolFiles.h"
#include "indicator/TempDir.h"

namespace kivo::test {

// A private folder per test, with the decompressor's input and output named in it.
class ArchiveFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.Ok()); }
  // Writes SampleBytes(size, seed) into the folder as name.
  void Sample(const std::string& name, std::size_t size, std::uint32_t seed) {
    ASSERT_TRUE(WriteBytes(dir.File(name), SampleBytes(size, seed)));
  }
  std::string In() const { return dir.File("in"); }
  std::string Out() const { return dir.File("out"); }

  TempDir dir;
};

// A window that records the progress sent to it, on the sending thread.
class ProgressRecorder : public platform::Window {
 public:
  std::vector<int> percents;
  std::function<void(int)> onProgress;

  platform::LRESULT Send(unsigned msg, platform::WPARAM w, platform::LPARAM l) override {
    if (msg == UM_GUNZIP && w == kGunzipProgress) {
      percents.push_back(static_cast<int>(l));
      if (onProgress) onProgress(static_cast<int>(l));
    }
    return 0;
  }
  void Post(unsigned, platform::WPARAM, platform::LPARAM) override {}
};

struct GunRun {
  DecompressStatus status = DecompressStatus::kFailed;
  std::string err;
};

inline GunRun Gun(const std::string& in, const std::string& out,
                  platform::Window* progress = nullptr) {
  GunRun run;
  std::unique_ptr<GunzipContext> ctx = GunzipContext::Create();
  if (!ctx || !ctx->BeginInflate()) return run;
  ctx->progressTarget = progress;
  StderrCapture capture;
  DecompressOutcome outcome = DecompressFile(*ctx, in.c_str(), out.c_str());
  run.err = capture.Take();
  run.status = outcome.status;
  // The outcome carries the very line a front end would otherwise miss on stderr.
  EXPECT_EQ(run.err, outcome.reason.empty() ? std::string() : outcome.reason + "\n");
  return run;
}

}  // namespace kivo::test
