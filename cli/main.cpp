// netkivo3-cli: the station without a window. Options, then one run.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/IniConfig.h"
#include "cli/CliHooks.h"
#include "cli/CliOptions.h"
#include "cli/CliStation.h"
#include "cli/ProgressView.h"
#include "cli/StationSetup.h"

namespace {

int UsageError(const std::string& text) {
  std::fprintf(stderr, "netkivo3-cli: %s\nTry 'netkivo3-cli --help'.\n", text.c_str());
  return 2;
}

// A file that cannot be used (a bad MD5 trailer, a failed decompression): no hint
// about the options, which were right.
int SetupError(const std::string& text) {
  std::fprintf(stderr, "netkivo3-cli: %s\n", text.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kivo::cli;
  CliOptions options;
  std::string error;
  switch (ParseCliOptions(argc, argv, &options, &error)) {
    case ParseOutcome::kHelp:
      std::fputs(CliHelpText().c_str(), stdout);
      return 0;
    case ParseOutcome::kError:
      return UsageError(error);
    case ParseOutcome::kRun:
      break;
  }
  kivo::IniConfig ini;
  StationSetup setup;
  if (!LoadStationIni(options, &ini, &error) || !BuildStationSetup(options, ini, &setup, &error)) {
    return UsageError(error);
  }
  CliHooks hooks = MakeCliHooks(ini);
  for (auto& hook : hooks) {
    if (!hook->PrepareFiles(setup.choices, &error)) return SetupError(error);
  }
  ProgressView view(stdout, isatty(STDOUT_FILENO) != 0);
  CliStation station(setup, hooks, view);
  return station.Run();
}
