/*
 * Runs one decompression on a worker thread and hands its result back to the window. The thread
 * stores the outcome, marks the exit code and then posts kGunzipFinished, and readers check the
 * exit code before reading the outcome. Cancelling works through the shared DecompressCancel flag,
 * which Start and CancelAndWait both clear.
 */
#include "archive/GunzipWorker.h"

#include <cstdio>

#include "archive/Decompress.h"
#include "archive/DecompressCancel.h"
#include "archive/GunzipMessages.h"
#include "platform/Clock.h"

namespace kivo {
namespace {

constexpr unsigned kCancelLookMs = 100;
constexpr int kEnded = 1;

// Outcome returns this until the thread has ended, so an early read never sees a half-written
// outcome.
const DecompressOutcome kNotFinished{DecompressStatus::kFailed, "not finished"};

}  // namespace

DecompressOutcome DecompressThreadProc(const std::string& inPath, const std::string& outPath,
                                       platform::Window* window) {
  std::unique_ptr<GunzipContext> ctx = GunzipContext::Create();
  if (!ctx || !ctx->BeginInflate()) {
    const char* text = "gun out of memory error--aborting";
    std::fprintf(stderr, "%s\n", text);
    return DecompressOutcome{DecompressStatus::kFailed, text};
  }
  ctx->progressTarget = window;
  DecompressOutcome outcome = DecompressFile(*ctx, inPath.c_str(), outPath.c_str());
  ctx->EndInflate();
  return outcome;
}

CGunzipWorker::~CGunzipWorker() {
  if (m_thread.joinable()) m_thread.join();
}

const DecompressOutcome& CGunzipWorker::Outcome() const {
  return Ended() ? m_outcome : kNotFinished;
}

bool CGunzipWorker::Start(std::string inPath, std::string outPath, platform::Window* window) {
  if (m_thread.joinable()) return false;
  m_nExitCode.store(kStillActive);
  // Cleared before the thread exists, so that a Cancel right after Start is not lost.
  DecompressCancel.store(0);
  m_thread = std::thread([this, in = std::move(inPath), out = std::move(outPath), window] {
    m_outcome = DecompressThreadProc(in, out, window);
    // Stored after m_outcome, so once Ended() is true the outcome is complete; the atomic store
    // and load order the two.
    m_nExitCode.store(kEnded);
    // After the outcome is readable: the window reads it when this arrives.
    if (window != nullptr) window->Post(UM_GUNZIP, kGunzipFinished, 1);
  });
  return true;
}

void CGunzipWorker::CancelAndWait(const std::function<void(unsigned ms)>& pump) {
  DecompressCancel.store(1);
  // With no thread started, joinable is false and this returns at once. The pump keeps serving the
  // worker's synchronous progress sends, which would otherwise block it and this wait.
  while (m_thread.joinable() && m_nExitCode.load() == kStillActive) {
    if (pump) {
      pump(kCancelLookMs);
    } else {
      platform::SleepMs(kCancelLookMs);
    }
  }
  if (m_thread.joinable()) m_thread.join();
  DecompressCancel.store(0);
}

}  // namespace kivo
