// Decompresses one file the way the decompression dialog does, for front ends without
// a toolkit (the console): the calling thread owns a message loop that serves the
// worker's UM_GUNZIP messages until the worker has finished or the caller cancels.
//
// Call from one thread at a time (one decompression runs at a time); the callbacks
// run on the calling thread.
#pragma once

#include <functional>
#include <string>

namespace kivo {

enum class GunzipOutcome {
  kFinished,    // the worker ran to its end, whatever the decompression's outcome
  kCancelled,   // the caller cancelled; the worker has ended
  kNotStarted,  // the inflater could not be prepared; nothing was touched
};

struct GunzipObserver {
  std::function<void(int percent)> onProgress;  // each new percentage, 0 to 100
  std::function<bool()> cancelRequested;        // polled at least every 20 ms
};

// Blocks until the outcome is known. Like the dialog, a cancel waits for the gzip
// member being decoded and then deletes the output.
GunzipOutcome RunGunzip(const std::string& inPath, const std::string& outPath,
                        const GunzipObserver& observer);

}  // namespace kivo
