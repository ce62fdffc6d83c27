// The texts the window shows for reports: log lines, the pass line's remaining
// count, the completion line, elapsed times, progress percentages and connection
// labels. Toolkit-free, no state.
#pragma once

#include <cstdint>
#include <string>

#include "session/StatusReport.h"

namespace kivo {

// "<OSM> text" for a report without a device (socket -1), else
// "<ID:slot/id> text" with the device id in three digits. No line end.
std::string FormatLogLine(const StatusReport& report, int slot);
// "Remain Port ....  n ".
std::string FormatRemain(int remaining);
// "All threads completed. (succeed s / failed f)".
std::string FormatCompletion(int succeeded, int failed);
// " mm:ss " (minutes are not limited to 59).
std::string FormatElapsed(std::uint64_t elapsedMs);
// done * 100 / total, truncated and held within 0..100; 0 while total is 0.
int ProgressPercent(std::uint64_t done, std::uint64_t total);
// "slot:[address]", at most 31 characters.
std::string FormatConnectionLabel(int slot, const std::string& address);

// A 64-bit count carried in a report's two values (low word, high word).
std::uint64_t ReportCount(const StatusReport& report);

}  // namespace kivo
