#include "cli/CliHooks.h"

#include "cli/IndicatorHook.h"
#include "cli/PrepareFiles.h"

namespace kivo::cli {

CliHooks MakeCliHooks(const IniConfig& ini, int packetSize, CheckedDigests* digests) {
  CliHooks hooks;
  // Package checks, the readiness of the selection (before a decompression removes
  // its input, and again on the files the sessions will read), decompression and
  // indicator lamps register here.
  hooks.push_back(MakePackageCheckHook(digests));
  hooks.push_back(MakeReadinessHook(packetSize));
  hooks.push_back(MakeDecompressHook(digests));
  hooks.push_back(MakeReadinessHook(packetSize));
  if (auto lamps = MakeIndicatorHook(ini)) hooks.push_back(std::move(lamps));
  return hooks;
}

}  // namespace kivo::cli
