// The request to stop a decompression: 1 asks the decoder to stop before its next
// gzip member. Written by the front end (its Cancel, or a console's SIGINT handler:
// the flag is lock-free), read by the decompressing thread.
#pragma once

#include <atomic>

namespace kivo {

inline std::atomic<int> DecompressCancel{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

}  // namespace kivo
