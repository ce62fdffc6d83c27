/*
 * Builds the window's report texts by printing into a fixed stack buffer with snprintf and
 * returning it as a std::string. Connection labels are cut on UTF-8 character boundaries. No
 * function keeps any state.
 */
#include "app/LogFormat.h"

#include <cstdio>

#include "platform/Utf8.h"

namespace kivo {
namespace {

constexpr std::size_t kConnectionLabelChars = 31;

}  // namespace

std::string FormatLogLine(const StatusReport& report, int slot) {
  char prefix[48];
  if (report.socket == -1) {
    std::snprintf(prefix, sizeof prefix, "<OSM> ");
  } else {
    // Example: slot 2 and device 7 give "<ID:2/007> ".
    std::snprintf(prefix, sizeof prefix, "<ID:%d/%03d> ", slot, report.deviceId);
  }
  return prefix + std::string(report.text);
}

std::string FormatRemain(int remaining) {
  char text[48];
  std::snprintf(text, sizeof text, "Remain Port ....  %d ", remaining);
  return text;
}

std::string FormatCompletion(int succeeded, int failed) {
  char text[80];
  std::snprintf(text, sizeof text, "All threads completed. (succeed %d / failed %d)", succeeded,
                failed);
  return text;
}

std::string FormatElapsed(std::uint64_t elapsedMs) {
  // Milliseconds are dropped by integer division. Example: 125999 ms gives 125 s, which prints as
  // " 02:05 ".
  const std::uint64_t seconds = elapsedMs / 1000;
  char text[48];
  std::snprintf(text, sizeof text, " %02llu:%02llu ",
                static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

int ProgressPercent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  // Working in double avoids the overflow of done * 100 in 64 bits. A done value beyond total is
  // held at 100.
  const double percent = static_cast<double>(done) * 100.0 / static_cast<double>(total);
  return percent >= 100.0 ? 100 : static_cast<int>(percent);
}

std::string FormatConnectionLabel(int slot, const std::string& address) {
  std::string label = std::to_string(slot) + ":[" + address + "]";
  label.resize(platform::Utf8PrefixBytes(label, kConnectionLabelChars));
  return label;
}

std::uint64_t ReportCount(const StatusReport& report) {
  // The cast through uint32 keeps a negative value1 from sign-extending into the high word.
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(report.value1)) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(report.value2)) << 32);
}

}  // namespace kivo
