// Extension points of the console front end, run in this order: every hook's
// PrepareFiles once before the station listens (checks or conversions of the
// selected files), then OnReport after the window has handled each report.
//
// OnReport runs under the window lock: on the main thread, or for log lines and
// download starts on the sending worker's thread. The progress report comes on its
// worker's thread, beside the other workers' and the main thread's handlers,
// without any lock; it must not block and may only keep per-slot numbers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/IniConfig.h"
#include "app/RunChoices.h"
#include "cli/CheckedDigests.h"
#include "session/StatusReport.h"

namespace kivo::cli {

class CliHook {
 public:
  virtual ~CliHook() = default;
  // May check the selected files or replace their paths (a decompressed copy). False
  // stops the program with exit code 2; error says why.
  virtual bool PrepareFiles(RunChoices& choices, std::string* error) {
    (void)choices, (void)error;
    return true;
  }
  // slot is the manager's slot of the report's socket (the slot count when none).
  virtual void OnReport(unsigned msg, const StatusReport& report, int slot) {
    (void)msg, (void)report, (void)slot;
  }
};

using CliHooks = std::vector<std::unique_ptr<CliHook>>;

// The hooks this build runs, as the ini file configures them; packetSize is the
// run's (the ini value or --packet-size). The MD5 checks put the SHA-256 of the
// packages they read into digests (may be null).
CliHooks MakeCliHooks(const IniConfig& ini, int packetSize, CheckedDigests* digests);

}  // namespace kivo::cli
