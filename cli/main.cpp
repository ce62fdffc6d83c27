// netkivo3-cli: the station without a window. Options, then one run.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "BuildVersion.h"
#include "app/IniConfig.h"
#include "app/observer/EventListener.h"
#include "app/observer/StationRecords.h"
#include "app/observer/StationWebView.h"
#include "events/EventStream.h"
#include "web/WebView.h"
#include "cli/CliHooks.h"
#include "cli/CliOptions.h"
#include "cli/CliStation.h"
#include "cli/PrepareFiles.h"
#include "cli/ProgressView.h"
#include "cli/StationSetup.h"
#include "cli/StopSignals.h"

namespace {

// How long a station that ends waits for its records to reach the factory database.
constexpr std::chrono::seconds kForwardWait{15};

int UsageError(const std::string& text) {
  std::fprintf(stderr, "netkivo3-cli: %s\nTry 'netkivo3-cli --help'.\n", text.c_str());
  return 2;
}

// A file or setting that cannot be used (a bad MD5 trailer, a failed decompression,
// a package without an image, an unusable packet size): no hint about the options,
// which were right.
int SetupError(const std::string& text) {
  std::fprintf(stderr, "netkivo3-cli: %s\n", text.c_str());
  return 2;
}

// [Results] with the command line on top.
kivo::observer::ResultsSettings ResultsSettingsOf(const kivo::cli::CliOptions& options,
                                                  const kivo::IniConfig& ini) {
  kivo::observer::ResultsSettings s = kivo::observer::ResultsFromIni(ini);
  if (options.results) s.database = *options.results;
  if (options.operatorName) s.identity.operatorName = *options.operatorName;
  if (options.workOrder) s.identity.workOrder = *options.workOrder;
  return s;
}

bool OpenEvents(const std::string& where, kivo::events::EventStream* events,
                std::string* error) {
  if (where != "-") return events->OpenFile(where, error);
  std::fflush(stdout);
  const int fd = dup(STDOUT_FILENO);
  if (fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    *error = "cannot hand standard output to the event stream";
    return false;
  }
  return events->OpenFd(fd, error);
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
    case ParseOutcome::kVersion:
      std::printf("netkivo3-cli %s\n", KIVO_VERSION_TEXT);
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
  // Refused before a package is checked: no run could use this packet size.
  if (const std::string problem = kivo::PacketSizeWarning(setup.packetSize); !problem.empty()) {
    return SetupError("the run is refused: " + problem);
  }
  // In line mode Ctrl+C and SIGTERM stop the line through a thread of the station's
  // own: blocked before any other thread (the lamps', the records') exists.
  if (setup.lineMode) StopSignals::Block();
  CheckedDigests checked;  // the packages' SHA-256 from their MD5 check's read
  CliHooks hooks = MakeCliHooks(ini, setup.packetSize, &checked);
  for (auto& hook : hooks) {
    if (!hook->PrepareFiles(setup.choices, &error)) return SetupError(error);
  }
  // With "--events -" the events own standard output; everything else printed
  // there goes to standard error from here on.
  kivo::events::EventStream events;
  if (options.events && !OpenEvents(*options.events, &events, &error)) return SetupError(error);
  kivo::observer::StationRecords records;
  if (!records.Open(ResultsSettingsOf(options, ini), setup.slots, &error)) return SetupError(error);
  if (records.Digests() != nullptr) HandDigests(checked, *records.Digests());
  if (!records.Observer().PrepareFiles(setup.choices, &error)) return SetupError(error);
  if (records.Enabled()) {
    PrintOsmLine("Records go to " + records.Path());
    if (!records.FactoryDatabase().empty()) {
      PrintOsmLine("and from there to the factory database " + records.FactoryDatabase());
    }
    if (records.Interrupted() > 0) {
      PrintOsmLine(std::to_string(records.Interrupted()) +
                   " record(s) of a run that never ended closed as INTERRUPTED");
    }
  }
  ProgressView view(stdout, isatty(STDOUT_FILENO) != 0);
  CliStation station(setup, hooks, view);
  station.SetObserver(&records.Observer());
  // The events go to the stream, the web view, or both, as the same objects.
  kivo::events::EventTee sinks;
  if (options.events) sinks.Add(&events);
  kivo::web::WebView web;
  const std::string listen = options.http ? *options.http : ini.webListen;
  if (!web.Start(kivo::observer::WebViewSettingsOf(listen, setup.lineMode, records), &error)) {
    return SetupError(error);
  }
  if (!web.Address().empty()) PrintOsmLine("Web view at " + web.Address());
  if (!web.Warning().empty()) {
    std::fprintf(stderr, "netkivo3-cli: warning: %s\n", web.Warning().c_str());
  }
  if (web.Feed()) sinks.Add(web.Feed());
  kivo::observer::EventListener listener(sinks);
  if (!sinks.Empty()) records.Observer().SetListener(&listener);
  const int code = station.Run();
  web.Stop();
  records.Finish(kForwardWait, PrintOsmLine);
  return code;
}
