/*
 * Groups records by the UTC date of their start and by station, counting verdicts and collecting
 * durations and failure texts per group. Each group then becomes one summary row, and the rows are
 * formatted as a table. The std::map keyed by (day, station) gives the row order.
 */
#include "tools/netkivo3-results/ResultsSummary.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace kivo::results {

std::vector<SummaryRow> Summarize(const std::vector<records::DeviceRecord>& records) {
  struct Group {
    SummaryRow row;
    std::vector<std::int64_t> durations;
    std::map<std::string, int> failures;
  };
  std::map<std::pair<std::string, std::string>, Group> groups;
  for (const records::DeviceRecord& r : records) {
    // The day is the first ten characters of the formatted start time.
    const std::string day = records::FormatUtcMs(r.startedMs).substr(0, 10);
    Group& g = groups[{day, r.station}];
    g.row.day = day;
    g.row.station = r.station;
    ++g.row.devices;
    switch (r.verdict) {
      case records::Verdict::kPass:
        ++g.row.passed;
        break;
      case records::Verdict::kFail:
        ++g.row.failed;
        ++g.failures[r.failText.empty() ? "(no text)" : r.failText];
        break;
      case records::Verdict::kInterrupted:
        ++g.row.interrupted;
        // Interrupted records count their text as it is, so an empty text groups under an empty
        // key rather than under "(no text)".
        ++g.failures[r.failText];
        break;
      // Open records still count in devices, so they lower the yield.
      case records::Verdict::kOpen:
        break;
    }
    if (r.DurationMs() >= 0) g.durations.push_back(r.DurationMs());
  }
  std::vector<SummaryRow> rows;
  for (auto& [key, g] : groups) {
    std::vector<std::int64_t>& d = g.durations;
    if (!d.empty()) {
      std::sort(d.begin(), d.end());
      const std::size_t mid = d.size() / 2;
      // For 1000, 2000, 3000 and 4000 ms, mid is 2 and the median is (2000+3000)/2 = 2500; an odd
      // count takes the middle value.
      g.row.medianMs = d.size() % 2 ? d[mid] : (d[mid - 1] + d[mid]) / 2;
    }
    g.row.failures.assign(g.failures.begin(), g.failures.end());
    // The stable sort puts the highest count first and keeps equal counts in the map's text order.
    std::stable_sort(g.row.failures.begin(), g.row.failures.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    rows.push_back(std::move(g.row));
  }
  return rows;
}

std::string FormatSummary(const std::vector<SummaryRow>& rows) {
  std::string text;
  char line[512];
  std::snprintf(line, sizeof line, "%-10s  %-20s %7s %7s %7s %7s %7s %10s\n", "day", "station",
                "devices", "passed", "failed", "interr.", "yield", "median s");
  text += line;
  for (const SummaryRow& r : rows) {
    char median[32] = "-";
    if (r.medianMs >= 0) std::snprintf(median, sizeof median, "%.1f", r.medianMs / 1000.0);
    std::snprintf(line, sizeof line, "%-10s  %-20s %7d %7d %7d %7d %6.1f%% %10s\n",
                  r.day.c_str(), r.station.c_str(), r.devices, r.passed, r.failed,
                  r.interrupted, r.Yield(), median);
    text += line;
    for (const auto& [failure, count] : r.failures) {
      std::snprintf(line, sizeof line, "%12s%5d x %s\n", "", count, failure.c_str());
      text += line;
    }
  }
  return text;
}

}  // namespace kivo::results
