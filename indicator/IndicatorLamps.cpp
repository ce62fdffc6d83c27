#include "indicator/IndicatorLamps.h"

#include <utility>

#include "indicator/IndicatorFrame.h"
#include "indicator/IndicatorPort.h"
#include "session/WindowMessages.h"

namespace kivo {

IndicatorLamps::IndicatorLamps(std::string device, CThreadMdlControl::Pause pause)
    : m_strDevice(std::move(device)), m_control(std::move(pause)) {}

std::unique_ptr<IndicatorLamps> IndicatorLamps::FromSetting(std::string_view value,
                                                            std::string* warning) {
  warning->clear();
  std::string device;
  ResolveIndicatorPort(value, &device, warning);
  return std::make_unique<IndicatorLamps>(std::move(device));
}

bool IndicatorLamps::Open() {
  if (!Enabled()) return false;
  m_control.SetPort(m_strDevice);
  return m_control.EnsureIndicator();
}

bool IndicatorLamps::OnReport(unsigned msg, const StatusReport& report, int slot) {
  if (!Enabled() || slot < 0 || slot >= kIndicatorPositions) return false;
  IndicatorKind kind;
  switch (msg) {
    case UM_DOWNLOAD_START:
      kind = IndicatorKind::kStarted;
      break;
    case UM_DOWNLOAD_PASS:
      if (report.socket == -1) return false;  // the whole run ended, not a device
      kind = IndicatorKind::kPassed;
      break;
    case UM_DOWNLOAD_FAIL:
      kind = IndicatorKind::kFailed;
      break;
    default:
      return false;
  }
  // The port is handed over before every command, as the window does.
  m_control.SetPort(m_strDevice);
  return m_control.IndicatorCommand(static_cast<int>(kind), slot + 1);
}

}  // namespace kivo
