// The median of a benchmark's timed rounds: the middle value, or the mean of the two
// middle ones; 0 for no rounds.
#pragma once

#include <algorithm>
#include <vector>

namespace kivo::bench {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace kivo::bench
