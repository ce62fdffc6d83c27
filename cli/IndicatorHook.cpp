#include "cli/IndicatorHook.h"

#include <string>

#include "indicator/IndicatorLamps.h"
#include "platform/Alerts.h"

namespace kivo::cli {
namespace {

// OnReport runs under the window lock and only queues the command: the lamps' own
// thread talks to the controller, so no report waits for an exchange.
class IndicatorHook : public CliHook {
 public:
  explicit IndicatorHook(std::unique_ptr<IndicatorLamps> lamps) : m_lamps(std::move(lamps)) {}

  bool PrepareFiles(RunChoices&, std::string*) override {
    m_lamps->Open();  // queued: the probe goes out while the station starts listening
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
