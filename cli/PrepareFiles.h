// The console's preparation of the selected files, run as hooks before the station
// listens: packages whose name ends in "md5" are checked against their trailer (a
// mismatch stops the program), the selection is checked for a run that cannot
// succeed, then ".gz" and ".tgz" files are decompressed next to themselves and the
// role takes the decompressed file, which is checked like a chosen file when its
// name ends in "md5", and the selection is checked again. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "cli/CheckedDigests.h"
#include "cli/CliHooks.h"

namespace kivo::cli {

// Checks every selected role's ".md5" package; false (error set) on the first that
// fails, after its log lines and the "md5 error! Binary is invalid" message box.
// Each package's SHA-256 from the same read goes to digests (may be null).
std::unique_ptr<CliHook> MakePackageCheckHook(CheckedDigests* digests);

// Decompresses every selected role's ".gz"/".tgz" file with a progress bar (a line
// per tenth when stdout is not a terminal) and gives the role the decompressed file,
// MD5-checked when its name ends in "md5". Ctrl+C cancels as the dialog's Cancel
// does: the member being decoded is finished, the output deleted and "gunzip
// canceled ..." logged. Fails (error set) when a decompression was cancelled or did
// not succeed, or the decompressed package fails its MD5 check: the sessions could
// not read what the role names. The checked files' SHA-256 go to digests (may be null).
std::unique_ptr<CliHook> MakeDecompressHook(CheckedDigests* digests);

// Refuses (error set to "the run is refused: " and the reason) a selection that no
// device could run through, as CheckRunSelection judges it with packetSize.
std::unique_ptr<CliHook> MakeReadinessHook(int packetSize);

// The MD5 check of the package at path chosen for role, with the window's log lines
// around it and the "md5 error! Binary is invalid" message box when it fails; false
// (error set) then. The file's SHA-256 from the same read goes to digests (may be null).
bool CheckMd5Package(int role, const std::string& path, std::string* error,
                     CheckedDigests* digests);

// True when the path's last three characters are "md5", ignoring case: the names
// that are MD5-checked.
bool NamedMd5(const std::string& path);

// Prints text as the log view shows a line of no device ("<OSM> text") on stdout.
void PrintOsmLine(const std::string& text);

}  // namespace kivo::cli
