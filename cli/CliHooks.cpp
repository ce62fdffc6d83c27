#include "cli/CliHooks.h"

#include "cli/IndicatorHook.h"
#include "cli/PrepareFiles.h"

namespace kivo::cli {

CliHooks MakeCliHooks(const IniConfig& ini) {
  CliHooks hooks;
  // Package checks, decompression and indicator lamps register here.
  hooks.push_back(MakePackageCheckHook());
  hooks.push_back(MakeDecompressHook());
  if (auto lamps = MakeIndicatorHook(ini)) hooks.push_back(std::move(lamps));
  return hooks;
}

}  // namespace kivo::cli
