// Which step of a device's run is under way, read from the engine's own reports: each
// step's first log line (or the write's start report) names it. Plain data; the
// owner of a slot's record keeps one per device.
#pragma once

#include <string>

#include "session/StatusReport.h"

namespace kivo::observer {

class StepTracker {
 public:
  // deviceInfo: the run reads device information (it has no file analysis).
  explicit StepTracker(bool deviceInfo = false);

  // Follows one report of the device.
  void Follow(unsigned msg, const StatusReport& report);
  // "file analysis", "set-up", "initialisation", "partition table", "download",
  // "device information" or "close".
  const std::string& Step() const { return m_step; }

 private:
  std::string m_step;
};

}  // namespace kivo::observer
