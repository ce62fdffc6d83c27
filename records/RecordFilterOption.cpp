/*
 * Turns one option name and its text into a RecordFilter field. The name loses its leading dashes
 * and is matched against six keys. The value is checked by that key's parser before anything is
 * stored, so a rejected value leaves the filter as it was.
 */
#include "records/RecordFilterOption.h"

#include "records/DeviceRecord.h"

namespace kivo::records {
namespace {

// Accepts one to nine decimal digits only, so the value stays below 1,000,000,000 and cannot
// overflow an int; a sign, space or empty text is refused. For example, "007" with low 1 gives 7,
// and "0" with low 1 is refused.
[[nodiscard]] bool ParseCount(const std::string& text, int low, int* out) {
  if (text.empty() || text.size() > 9) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < low) return false;
  *out = value;
  return true;
}

}  // namespace

bool ApplyFilterOption(const std::string& name, const std::string& value, RecordFilter* f,
                       std::string* error) {
  // "--since" and "since" both become "since"; a name made only of dashes becomes empty and falls
  // through to the unknown-option error.
  const std::string key = name.substr(name.find_first_not_of('-') == std::string::npos
                                          ? name.size()
                                          : name.find_first_not_of('-'));
  std::int64_t ms = 0;
  int n = 0;
  Verdict verdict;
  if (key == "since" || key == "until") {
    if (!ParseUtcMs(value, &ms)) {
      *error = name + " expects a UTC date or time such as 2026-12-13 or "
                      "2026-12-13T08:00:00Z, not \"" + value + "\"";
      return false;
    }
    (key == "since" ? f->sinceMs : f->untilMs) = ms;
  } else if (key == "verdict") {
    if (!ParseVerdict(value, &verdict)) {
      *error = name + " expects PASS, FAIL or INTERRUPTED, not \"" + value + "\"";
      return false;
    }
    // The text is kept as given; ParseVerdict only checks it.
    f->verdict = value;
  } else if (key == "station") {
    f->station = value;
  } else if (key == "device") {
    if (!ParseCount(value, 0, &n)) {
      *error = name + " expects a device id (a whole number), not \"" + value + "\"";
      return false;
    }
    f->deviceId = n;
  } else if (key == "limit") {
    if (!ParseCount(value, 1, &n)) {
      *error = name + " expects a whole number of at least 1, not \"" + value + "\"";
      return false;
    }
    f->limit = n;
  } else {
    *error = "unknown option \"" + name + "\"";
    return false;
  }
  return true;
}


}  // namespace kivo::records
