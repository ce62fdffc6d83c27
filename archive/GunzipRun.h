// Decompresses one file the way the decompression dialog does, for front ends without
// a toolkit (the console): the calling thread owns a message loop that serves the
// worker's UM_GUNZIP messages until the worker has finished or the caller cancels.
//
// Call from one thread at a time (one decompression runs at a time); the callbacks
// run on the calling thread.
#pragma once

#include <functional>
#include <string>

#include "archive/DecompressOutcome.h"

namespace kivo {

struct GunzipObserver {
  std::function<void(int percent)> onProgress;  // each new percentage, 0 to 100
  std::function<bool()> cancelRequested;        // polled at least every 20 ms
};

// Blocks until the worker has ended and returns its outcome: use outPath only when
// it Succeeded(); otherwise nothing is left at outPath and the reason says why (it
// was also written on stderr). Like the dialog, a cancel waits for the gzip member
// being decoded; the outcome is then kCancelled, or kSucceeded when that member was
// the last one.
[[nodiscard]] DecompressOutcome RunGunzip(const std::string& inPath, const std::string& outPath,
                            const GunzipObserver& observer);

}  // namespace kivo
