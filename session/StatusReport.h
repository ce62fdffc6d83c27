// One report from a session (or the run's supervisor) to the main window.
//
// The sender owns the record for the duration of the synchronous send; its address
// is the message's wParam. The text is UTF-8, at most 127 characters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivo {

constexpr std::size_t kStatusTextChars = 127;
constexpr std::size_t kStatusTextBytes = kStatusTextChars * 4 + 1;

struct StatusReport {
  std::int32_t socket = -1;    // -1 when the report belongs to no device
  std::int32_t deviceId = -1;  // -1 with socket -1
  char text[kStatusTextBytes] = {};
  std::int32_t value1 = 0;
  std::int32_t value2 = 0;
};

}  // namespace kivo
