/*
 * Names a device's current step from its reports: a download start sets "download", and a log line
 * sets the step of the table entry whose text it equals exactly; any other message or line leaves
 * the step unchanged.
 */
#include "app/observer/StepTracker.h"

#include <cstring>

#include "session/WindowMessages.h"

namespace kivo::observer {
namespace {

struct StepStart {
  const char* logText;  // the step's first log line
  const char* step;
};

constexpr StepStart kStepStarts[] = {
    {"File analysis..", "file analysis"},
    {"SetupConnection..", "set-up"},
    {"Initialzation..", "initialisation"},
    {"Set PIT file..", "partition table"},
    {"Get PIT for mapping..", "partition table"},
    {"Get Device Info.", "device information"},
    {"RTN for Sprint", "close"},
    {"RQT_CLOSE !!", "close"},
};

}  // namespace

// A device-information run has no file analysis, so it begins at set-up.
StepTracker::StepTracker(bool deviceInfo) : m_step(deviceInfo ? "set-up" : "file analysis") {}

void StepTracker::Follow(unsigned msg, const StatusReport& report) {
  if (msg == UM_DOWNLOAD_START) {
    m_step = "download";
    return;
  }
  if (msg != UM_LOG) return;
  for (const StepStart& s : kStepStarts) {
    if (std::strcmp(report.text, s.logText) == 0) {
      m_step = s.step;
      return;
    }
  }
}

}  // namespace kivo::observer
