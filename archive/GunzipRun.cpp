#include "archive/GunzipRun.h"

#include "archive/GunzipMessages.h"
#include "archive/GunzipWorker.h"
#include "platform/MessageLoop.h"

namespace kivo {
namespace {

constexpr unsigned kServeSliceMs = 1000;

}  // namespace

DecompressOutcome RunGunzip(const std::string& inPath, const std::string& outPath,
                            const GunzipObserver& observer) {
  bool finished = false;
  CGunzipWorker* worker = nullptr;
  platform::MessageLoop* window = nullptr;
  platform::MessageLoop loop([&](unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam) {
    if (msg != UM_GUNZIP) return platform::LRESULT{0};
    switch (wParam) {
      case kGunzipStart:
        (void)worker->Start(inPath, outPath, window);  // posted once: never started before
        break;
      case kGunzipProgress:
        if (observer.onProgress) observer.onProgress(static_cast<int>(lParam));
        break;
      case kGunzipFinished:
        finished = true;
        break;
      default:
        break;
    }
    return platform::LRESULT{0};
  });
  window = &loop;
  // Declared after the loop: the thread is joined before the loop goes away, and it
  // never waits for the loop by then (it has posted its finish or has been waited for).
  CGunzipWorker thread;
  worker = &thread;

  bool cancel = false;
  loop.Post(UM_GUNZIP, kGunzipStart, 0);
  while (!finished) {
    // The loop below looks at finished and cancel itself.
    (void)loop.RunUntil(
        [&] {
          if (finished) return true;
          if (observer.cancelRequested && observer.cancelRequested()) cancel = true;
          return cancel;
        },
        kServeSliceMs);
    if (cancel && !finished) {
      thread.CancelAndWait(
          [&](unsigned ms) { (void)loop.RunUntil([&] { return thread.Ended(); }, ms); });
      if (!thread.Ended()) {
        // Cancelled before the worker existed: nothing was touched.
        return DecompressOutcome{DecompressStatus::kCancelled, "gunzip canceled"};
      }
      break;
    }
  }
  return thread.Outcome();
}

}  // namespace kivo
