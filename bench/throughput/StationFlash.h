// The measured side of the throughput benchmark: real download sessions of the
// engine, one worker thread each, flash a raw binary into simulated phones
// (netkivo3-phone --discard) over loopback, reporting to a window whose progress
// handler runs in place, as the front ends' windows do. Called from one thread,
// which serves the window while the workers run; it starts and joins them itself.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

struct FlashResult {
  bool ok = false;
  double seconds = 0;  // the download step, first device's start to last one's end
  std::string error;
};

// Flashes phones phones with the file image (a name ending in .bin) at packet size
// packet; every phone must pass and end its run cleanly. Without a window the
// sessions report to nobody (the cost of the window's handling shows beside it).
FlashResult FlashPhones(const std::string& phoneProgram, int phones, std::uint32_t packet,
                        const std::string& image, bool withWindow = true);

}  // namespace bench
