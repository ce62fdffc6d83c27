#include "tools/netkivo3-results/ResultsOptions.h"

#include "records/DeviceRecord.h"

namespace kivo::results {
namespace {

bool ParseCount(const std::string& text, int low, int* out) {
  if (text.empty() || text.size() > 9) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < low) return false;
  *out = value;
  return true;
}

// One filter option and its value; false with error when the value is wrong.
bool ApplyFilter(const std::string& name, const std::string& value, records::RecordFilter* f,
                 std::string* error) {
  std::int64_t ms = 0;
  int n = 0;
  records::Verdict verdict;
  if (name == "--since" || name == "--until") {
    if (!records::ParseUtcMs(value, &ms)) {
      *error = name + " expects a UTC date or time such as 2026-12-13 or "
                      "2026-12-13T08:00:00Z, not \"" + value + "\"";
      return false;
    }
    (name == "--since" ? f->sinceMs : f->untilMs) = ms;
  } else if (name == "--verdict") {
    if (!records::ParseVerdict(value, &verdict)) {
      *error = "--verdict expects PASS, FAIL or INTERRUPTED, not \"" + value + "\"";
      return false;
    }
    f->verdict = value;
  } else if (name == "--station") {
    f->station = value;
  } else if (name == "--device") {
    if (!ParseCount(value, 0, &n)) {
      *error = "--device expects a device id (a whole number), not \"" + value + "\"";
      return false;
    }
    f->deviceId = n;
  } else if (name == "--limit") {
    if (!ParseCount(value, 1, &n)) {
      *error = "--limit expects a whole number of at least 1, not \"" + value + "\"";
      return false;
    }
    f->limit = n;
  } else {
    *error = "unknown option \"" + name + "\"";
    return false;
  }
  return true;
}

}  // namespace

bool ParseResultsOptions(int argc, const char* const* argv, ResultsOptions* options,
                         std::string* error) {
  std::vector<std::string> words;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string word = words[i];
    if (word == "--help" || word == "-h") {
      options->command = Command::kHelp;
      return true;
    }
    if (word == "--version") {
      options->command = Command::kVersion;
      return true;
    }
    if (word.rfind("--", 0) != 0 || word == "-") {
      positional.push_back(word);
      continue;
    }
    std::string value;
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
    } else if (!ApplyFilter(word, value, &options->filter, error)) {
      return false;
    }
  }
  if (positional.empty()) {
    *error = "no command: list, show, export or summary";
    return false;
  }
  const std::string& command = positional[0];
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
  if (positional.size() != wanted) {
    *error = command + (wanted == 1 ? " takes no argument"
                                    : command == "show" ? " needs one RECORD id"
                                                        : " needs one FILE (- for standard output)");
    return false;
  }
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
