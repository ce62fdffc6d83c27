// Decompresses one file through the console's path (worker thread, progress served
// on this thread) and reports how much the process's peak memory grew meanwhile.
// Timed from the outside by run.
#include <cstdio>

#include "archive/GunzipRun.h"
#include "bench/support/PeakMemory.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
    return 2;
  }
  long before = kivo::bench::PeakRssKib();
  int lastPercent = -1;
  kivo::DecompressOutcome outcome =
      kivo::RunGunzip(argv[1], argv[2], {[&](int percent) { lastPercent = percent; }, {}});
  std::printf("finished %d percent %d peak_growth_kib %ld\n",
              outcome.Succeeded() ? 1 : 0, lastPercent,
              kivo::bench::PeakRssKib() - before);
  return outcome.Succeeded() ? 0 : 1;
}
