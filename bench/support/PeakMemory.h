// The process's peak resident memory so far, for benchmarks that report how much an
// operation made it grow.
#pragma once

#include <sys/resource.h>

namespace kivo::bench {

inline long PeakRssKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace kivo::bench
