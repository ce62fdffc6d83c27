#include "cli/IndicatorHook.h"

#include <string>

#include "indicator/IndicatorLamps.h"
#include "platform/Alerts.h"

namespace kivo::cli {
namespace {

// Runs on the main thread under the window lock; a report that calls for a lamp
// waits for one exchange with the controller, as the window's handlers do.
class IndicatorHook : public CliHook {
 public:
  explicit IndicatorHook(std::unique_ptr<IndicatorLamps> lamps) : m_lamps(std::move(lamps)) {}

  bool PrepareFiles(RunChoices&, std::string*) override {
    m_lamps->Open();  // a silent or absent controller only leaves its lamps dark
    return true;
  }

  void OnReport(unsigned msg, const StatusReport& report, int slot) override {
    m_lamps->OnReport(msg, report, slot);
  }

 private:
  std::unique_ptr<IndicatorLamps> m_lamps;
};

}  // namespace

std::unique_ptr<CliHook> MakeIndicatorHook(const IniConfig& ini) {
  std::string warning;
  std::unique_ptr<IndicatorLamps> lamps = IndicatorLamps::FromSetting(ini.indicatorPort, &warning);
  if (!warning.empty()) platform::ShowMessageBox(warning);
  if (!lamps->Enabled()) return nullptr;
  return std::make_unique<IndicatorHook>(std::move(lamps));
}

}  // namespace kivo::cli
