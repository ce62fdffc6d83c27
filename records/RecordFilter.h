// What a listing of records selects; an unset field does not filter. Plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kivo::records {

struct RecordFilter {
  std::optional<std::int64_t> sinceMs;  // started at or after
  std::optional<std::int64_t> untilMs;  // started before
  std::optional<std::string> verdict;
  std::optional<std::string> station;
  std::optional<int> deviceId;
  std::optional<int> limit;
  bool oldestFirst = false;
};

}  // namespace kivo::records
