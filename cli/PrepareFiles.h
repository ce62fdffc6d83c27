// The console's preparation of the selected files, run as hooks before the station
// listens: packages whose name ends in "md5" are checked against their trailer (a
// mismatch stops the program), then ".gz" and ".tgz" files are decompressed next to
// themselves and the role takes the decompressed file. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "cli/CliHooks.h"

namespace kivo::cli {

// Checks every selected role's ".md5" package; false (error set) on the first that
// fails, after its log lines and the "md5 error! Binary is invalid" message box.
std::unique_ptr<CliHook> MakePackageCheckHook();

// Decompresses every selected role's ".gz"/".tgz" file with a progress bar (a line
// per tenth when stdout is not a terminal); Ctrl+C cancels as the dialog's Cancel
// does: the member being decoded is finished, the output deleted, "gunzip canceled
// ..." logged, and the remaining roles keep their compressed files. Never fails.
std::unique_ptr<CliHook> MakeDecompressHook();

// Prints text as the log view shows a line of no device ("<OSM> text") on stdout.
void PrintOsmLine(const std::string& text);

}  // namespace kivo::cli
