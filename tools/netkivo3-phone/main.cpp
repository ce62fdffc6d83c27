// netkivo3-phone: a simulated phone boot loader in download mode (see --help).
#include <cstdio>
#include <fstream>
#include <string>

#include "BuildVersion.h"
#include "tools/netkivo3-phone/PhoneLink.h"
#include "tools/netkivo3-phone/PhoneOptions.h"
#include "tools/netkivo3-phone/PhonePit.h"
#include "tools/netkivo3-phone/PhoneSession.h"
#include "tools/netkivo3-phone/PhoneStorage.h"
#include "tools/netkivo3-phone/PhoneSummary.h"

namespace {

// Exit codes other than 0 and 1: 2 for a command line or table that cannot be used, 3 when no
// connection is made, 4 when the session ended with violations, 5 when output cannot be written.
constexpr int kExitUsage = 2;
constexpr int kExitNoConnection = 3;
constexpr int kExitViolations = 4;
constexpr int kExitOutput = 5;

// An empty path means standard output. A file is truncated first, and it is closed before the
// stream is checked so that a failed flush at close also counts as a failure.
bool WriteText(const std::string& path, const std::string& text) {
  if (path.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

// The table the phone starts with: the .pit file, then the --partition rows.
bool BuildTable(const kivo::phone::Options& options, kivo::phone::PhonePit* pit,
                std::string* source, std::string* error) {
  *source = "empty";
  // The .pit file loads first, so the --partition rows are added on top of its table; a failure in
  // either step leaves error set and stops the build.
  if (!options.pitPath.empty()) {
    std::vector<unsigned char> bytes;
    if (!kivo::phone::ReadPitFile(options.pitPath, &bytes, error) ||
        !pit->Load(std::move(bytes), error)) {
      return false;
    }
    *source = "file";
  }
  for (const auto& wanted : options.partitions) {
    if (!pit->Add(wanted, error)) return false;
  }
  // The source labels work out as: no file and no rows gives "empty", rows alone give "options",
  // and a file with rows gives "file+options".
  if (!options.partitions.empty()) *source = options.pitPath.empty() ? "options" : "file+options";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kivo::phone;
  Options options;
  std::string error;
  const ParseOutcome parsed = ParseOptions(argc, argv, &options, &error);
  if (parsed == ParseOutcome::kHelp) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (parsed == ParseOutcome::kVersion) {
    std::printf("netkivo3-phone %s\n", KIVO_VERSION_TEXT);
    return 0;
  }
  if (parsed == ParseOutcome::kError) {
    std::fprintf(stderr, "netkivo3-phone: %s (see --help)\n", error.c_str());
    return kExitUsage;
  }

  PhonePit pit;
  std::string tableSource;
  if (!BuildTable(options, &pit, &tableSource, &error)) {
    std::fprintf(stderr, "netkivo3-phone: %s\n", error.c_str());
    return kExitUsage;
  }
  // With a path to write the table to, only the table is written and the program ends with 0; no
  // storage is prepared and no connection is made.
  if (!options.writePitPath.empty()) {
    const auto& bytes = pit.Bytes();
    if (!WriteText(options.writePitPath, std::string(bytes.begin(), bytes.end()))) {
      std::fprintf(stderr, "netkivo3-phone: cannot write %s\n", options.writePitPath.c_str());
      return kExitOutput;
    }
    return 0;
  }
  // Storage is prepared before connecting, so an unusable output place ends with 5 before any
  // connection is tried.
  PhoneStorage storage(options.store, options.outDir);
  if (!storage.Prepare(&error)) {
    std::fprintf(stderr, "netkivo3-phone: %s\n", error.c_str());
    return kExitOutput;
  }

  Summary summary;
  summary.table.source = tableSource;
  summary.host = options.host;
  summary.port = options.port;
  summary.source = options.source;

  PhoneLink link;
  // A failed connection still goes on to the summary, which then records the end "not-connected"
  // and exit code 3.
  if (!link.Connect(options.host, options.port, options.source, options.connectWaitMs, &error)) {
    std::fprintf(stderr, "netkivo3-phone: %s\n", error.c_str());
    summary.end = "not-connected";
    summary.exitCode = kExitNoConnection;
  } else {
    link.SetIdleLimit(options.timeoutMs);
    PhoneSession session(link, options, pit, storage, summary);
    session.Run();
    link.Close();
    // These fields are read after Run, in this order: a storage error gives 5 even with
    // violations, then a session with no close seen gives 1, then no violations gives 0, else 4.
    summary.exitCode = !summary.storageError.empty() ? kExitOutput
                       : !summary.closeSeen          ? 1
                       : summary.violations.empty()  ? 0
                                                     : kExitViolations;
  }

  // Every path that reaches here writes the summary; if it cannot be written the result is 5, in
  // place of the session's exit code.
  if (!WriteText(options.summaryPath, ToJson(summary))) {
    std::fprintf(stderr, "netkivo3-phone: cannot write the summary to %s\n",
                 options.summaryPath.c_str());
    return kExitOutput;
  }
  return summary.exitCode;
}
