// The indicator lamps of the console station: the controller on the port that the
// ini key IndicatorPort names is probed as the station starts, then told of every
// device's start, pass and failure at position slot + 1 by the lamps' own thread.
#pragma once

#include <memory>

#include "app/IniConfig.h"
#include "cli/CliHooks.h"

namespace kivo::cli {

// The hook for ini's IndicatorPort, or null when it names no indicator. A value that
// cannot name one is warned about (message box) and gives no hook.
std::unique_ptr<CliHook> MakeIndicatorHook(const IniConfig& ini);

}  // namespace kivo::cli
