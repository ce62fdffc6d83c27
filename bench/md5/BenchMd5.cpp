// Checks one package the way the window does and reports the result and how much the
// process's peak memory grew during the check. Timed from the outside by run.
#include <cstdio>

#include "bench/support/PeakMemory.h"
#include "firmware/PackageMd5.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PACKAGE.md5\n", argv[0]);
    return 2;
  }
  long before = kivo::bench::PeakRssKib();
  bool ok = kivo::VerifyPackageMd5(argv[1], [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
  });
  std::printf("ok %d peak_growth_kib %ld\n", ok ? 1 : 0, kivo::bench::PeakRssKib() - before);
  return ok ? 0 : 1;
}
