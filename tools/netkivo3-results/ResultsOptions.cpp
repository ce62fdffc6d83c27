/*
 * Parses the netkivo3-results command line in one pass. Options may stand before or after the
 * command word, and every word not starting with "--", plus a lone "-", is collected as
 * positional. The first positional word picks the command and fixes how many positionals it takes,
 * which is checked only after all options are read. Options other than --db, --csv and --json go
 * to ApplyFilterOption, which fills the filter that list, export and summary use.
 */
#include "tools/netkivo3-results/ResultsOptions.h"

#include "records/DeviceRecord.h"
#include "records/RecordFilterOption.h"

namespace kivo::results {

bool ParseResultsOptions(int argc, const char* const* argv, ResultsOptions* options,
                         std::string* error) {
  std::vector<std::string> words;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string word = words[i];
    // Help and version end parsing at once, so words after them are not checked, but an error
    // earlier on the line still wins.
    if (word == "--help" || word == "-h") {
      options->command = Command::kHelp;
      return true;
    }
    if (word == "--version") {
      options->command = Command::kVersion;
      return true;
    }
    // Single-dash words such as -x end up as positional words too.
    if (word.rfind("--", 0) != 0 || word == "-") {
      positional.push_back(word);
      continue;
    }
    std::string value;
    // A value is the text after = or else the next word, whatever it is: --station --csv names the
    // station "--csv". --csv and --json take no value, and a =value given to them is ignored.
    const bool takesValue = word != "--csv" && word != "--json";
    if (const std::size_t eq = word.find('='); eq != std::string::npos) {
      value = word.substr(eq + 1);
      word.resize(eq);
    } else if (takesValue) {
      if (i + 1 >= words.size()) {
        *error = word + " needs a value";
        return false;
      }
      value = words[++i];
    }
    if (word == "--db") {
      options->database = value;
    } else if (word == "--csv" || word == "--json") {
      options->format = word == "--csv" ? ExportFormat::kCsv : ExportFormat::kJson;
    } else if (!records::ApplyFilterOption(word, value, &options->filter, error)) {
      return false;
    }
  }
  if (positional.empty()) {
    *error = "no command: list, show, export or summary";
    return false;
  }
  const std::string& command = positional[0];
  // The count of positional words expected includes the command word: 1 for list and summary, 2
  // for show and export.
  std::size_t wanted = 1;
  if (command == "list") {
    options->command = Command::kList;
  } else if (command == "summary") {
    options->command = Command::kSummary;
  } else if (command == "show") {
    options->command = Command::kShow;
    wanted = 2;
    if (positional.size() >= 2) options->recordId = positional[1];
  } else if (command == "export") {
    options->command = Command::kExport;
    wanted = 2;
    if (positional.size() >= 2) options->exportPath = positional[1];
  } else {
    *error = "unknown command \"" + command + "\"";
    return false;
  }
  // For example, "show" alone gives "show needs one RECORD id", and "list x" gives "list takes no
  // argument".
  if (positional.size() != wanted) {
    *error = command + (wanted == 1 ? " takes no argument"
                                    : command == "show" ? " needs one RECORD id"
                                                        : " needs one FILE (- for standard output)");
    return false;
  }
  // The count check passes for show "", so the empty id is rejected here.
  if (options->command == Command::kShow && options->recordId.empty()) {
    *error = "show needs a RECORD id";
    return false;
  }
  return true;
}

std::string ResultsHelpText() {
  return "Usage: netkivo3-results [--db PATH|URL] COMMAND [OPTION]...\n"
         "Reads the device records NetKivo3 stations keep: one record per device per run\n"
         "(station, slot, device, times, verdict, failure and its step, files by SHA-256).\n"
         "\n"
         "  --db PATH|URL      a station's SQLite file or a postgresql:// URL; default: what\n"
         "                     [Results] Database of NetKivo3.ini here names, else\n"
         "                     $XDG_STATE_HOME/netkivo3/results.db\n"
         "\nCommands:\n"
         "  list               records, newest first, one a line\n"
         "  show RECORD        one record whole (RECORD: its id or a unique beginning)\n"
         "  export --csv|--json FILE\n"
         "                     the records into FILE (- for standard output): JSON, an\n"
         "                     array of records; CSV, a header and one row per record\n"
         "  summary            per day (UTC) and station: devices, passed, failed, yield,\n"
         "                     median duration, and the failures grouped by their text\n"
         "\nFilters (list, export, summary):\n"
         "  --since WHEN       started at or after WHEN (2026-12-13 or 2026-12-13T08:00:00Z)\n"
         "  --until WHEN       started before WHEN\n"
         "  --verdict V        PASS, FAIL or INTERRUPTED\n"
         "  --station NAME     records of one station\n"
         "  --device N         records of one device id\n"
         "  --limit N          at most N records (the newest)\n"
         "  -h, --help         show this help and exit\n"
         "  --version          show the version and exit\n"
         "\nExit status:\n"
         "  0  done\n"
         "  1  the database could not be read or written to FILE, or no such record\n"
         "  2  a usage error\n";
}

}  // namespace kivo::results
