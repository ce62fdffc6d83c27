// The summary of records per day (UTC) and station: devices, passed, failed,
// interrupted, yield, median duration and the failures grouped by their text.
// No state.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "records/DeviceRecord.h"

namespace kivo::results {

struct SummaryRow {
  std::string day;  // 2026-12-13
  std::string station;
  int devices = 0;
  int passed = 0;
  int failed = 0;
  int interrupted = 0;
  std::int64_t medianMs = -1;  // -1: no record with a duration
  std::vector<std::pair<std::string, int>> failures;  // text, count; most first

  // passed / devices in percent.
  double Yield() const { return devices ? 100.0 * passed / devices : 0.0; }
};

// Rows ordered by day, then station.
std::vector<SummaryRow> Summarize(const std::vector<records::DeviceRecord>& records);
std::string FormatSummary(const std::vector<SummaryRow>& rows);

}  // namespace kivo::results
