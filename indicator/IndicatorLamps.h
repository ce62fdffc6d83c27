// The front ends' side of the indicator controller: turns the worker reports that
// the window handles into status commands for position slot + 1 (started on
// UM_DOWNLOAD_START, passed on UM_DOWNLOAD_PASS for a device, failed on
// UM_DOWNLOAD_FAIL). Toolkit-free and thread-safe: commands are serialised by the
// controller's process-wide lock, and a call waits at most for one exchange with the
// controller (the first one also for the probe).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "indicator/CThreadMdlControl.h"
#include "session/StatusReport.h"

namespace kivo {

class IndicatorLamps {
 public:
  // device: the resolved IndicatorPort setting (ResolveIndicatorPort); empty: no
  // indicator, and every report is ignored at once without touching a port.
  explicit IndicatorLamps(std::string device, CThreadMdlControl::Pause pause = {});

  IndicatorLamps(const IndicatorLamps&) = delete;
  IndicatorLamps& operator=(const IndicatorLamps&) = delete;

  // The lamps for an IndicatorPort value as the ini file gives it. A value that is
  // neither 0, a COM number nor a path gives lamps without a port and a one-line
  // warning for the operator in *warning (left empty otherwise).
  static std::unique_ptr<IndicatorLamps> FromSetting(std::string_view value,
                                                     std::string* warning);

  bool Enabled() const { return !m_strDevice.empty(); }
  const std::string& Device() const { return m_strDevice; }

  // Opens and probes the controller now instead of at the first report, so that the
  // first device's lamp does not depend on how quickly the probe is answered. True
  // when the controller answered the probe; the port stays open either way once it
  // could be opened, and a port that could not be is tried again by the next report.
  bool Open();

  // Sends the command a report calls for; slot is the reporting device's slot as
  // the connection manager gives it. Other messages, the run's completion (socket
  // -1) and slots outside 0 to 7 send nothing. True when a command was answered;
  // the window ignores the result.
  bool OnReport(unsigned msg, const StatusReport& report, int slot);

 private:
  const std::string m_strDevice;
  CThreadMdlControl m_control;
};

}  // namespace kivo
