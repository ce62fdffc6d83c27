// The command line of netkivo3-results: the database, the command and its filters.
// No threads.
#pragma once

#include <string>
#include <vector>

#include "records/RecordFilter.h"

namespace kivo::results {

enum class Command { kHelp, kVersion, kList, kShow, kExport, kSummary };
enum class ExportFormat { kCsv, kJson };

struct ResultsOptions {
  std::string database;  // empty: as NetKivo3.ini here names it, else the default file
  Command command = Command::kHelp;
  records::RecordFilter filter;
  std::string recordId;       // show
  ExportFormat format = ExportFormat::kJson;
  std::string exportPath;     // export; "-" is standard output
};

// False with error for a command line that cannot be run.
bool ParseResultsOptions(int argc, const char* const* argv, ResultsOptions* options,
                         std::string* error);
std::string ResultsHelpText();

}  // namespace kivo::results
