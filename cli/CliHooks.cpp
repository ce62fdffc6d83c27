#include "cli/CliHooks.h"

#include "cli/IndicatorHook.h"

namespace kivo::cli {

CliHooks MakeCliHooks(const IniConfig& ini) {
  CliHooks hooks;
  // Package checks, decompression and indicator lamps register here.
  if (auto lamps = MakeIndicatorHook(ini)) hooks.push_back(std::move(lamps));
  return hooks;
}

}  // namespace kivo::cli
