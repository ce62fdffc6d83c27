// netkivo3-results: lists, shows, exports and summarises the device records of a
// station's SQLite file or a factory's PostgreSQL database.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "BuildVersion.h"
#include "app/IniConfig.h"
#include "app/observer/StationRecords.h"
#include "records/PgStore.h"
#include "records/SqliteStore.h"
#include "tools/netkivo3-results/ResultsCommands.h"
#include "tools/netkivo3-results/ResultsOptions.h"
#include "tools/netkivo3-results/ResultsSummary.h"

namespace {

using namespace kivo;

// Seconds allowed for connecting to a PostgreSQL database.
constexpr int kConnectTimeoutS = 10;

// A runtime failure: the message goes to standard error and the exit status is 1.
int Fail(const std::string& text) {
  std::fprintf(stderr, "netkivo3-results: %s\n", text.c_str());
  return 1;
}

// A usage error: exit status 2, with a pointer to --help.
int UsageError(const std::string& text) {
  std::fprintf(stderr, "netkivo3-results: %s\nTry 'netkivo3-results --help'.\n", text.c_str());
  return 2;
}

// --db, else NetKivo3.ini's [Results] Database here, else the default file. False
// when the ini file is there but cannot be read: which database it names is unknown,
// and the default one would list another station's records without a word.
bool DatabaseOf(const std::string& option, std::string* database, std::string* error) {
  if (!option.empty()) {
    *database = option;
    return true;
  }
  // Only a too-large or unreadable ini file is an error; any other status goes on to read the
  // settings from the ini as loaded.
  IniConfig ini;
  const IniStatus status = LoadIniConfig(kIniFileName, &ini);
  if (status == IniStatus::kTooLarge || status == IniStatus::kUnreadable) {
    *error = std::string("cannot read ") + kIniFileName + ": give --db PATH|URL";
    return false;
  }
  // A PostgreSQL URL is used as it is; anything else is turned into a file path by JournalPath.
  const observer::ResultsSettings settings = observer::ResultsFromIni(ini);
  *database = observer::IsPostgresUrl(settings.database) ? settings.database
                                                         : observer::JournalPath(settings);
  return true;
}

std::unique_ptr<records::RecordReader> OpenReader(const std::string& database,
                                                  std::string* error) {
  // The database text alone picks the store: a PostgreSQL URL opens a server connection, anything
  // else a SQLite file opened read-only.
  if (observer::IsPostgresUrl(database)) {
    auto server = std::make_unique<records::PgStore>();
    if (!server->Open(database, kConnectTimeoutS, error)) return nullptr;
    return server;
  }
  auto store = std::make_unique<records::SqliteStore>();
  if (!store->Open(database, records::SqliteStore::Mode::kReadOnly, error)) return nullptr;
  return store;
}

bool WriteOut(const std::string& path, const std::string& text, std::string* error) {
  if (path == "-") {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0;
  }
  // The close is checked too, since buffered bytes may fail to reach the file only when it is
  // closed; any failure sets the error.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool ok = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file && std::fclose(file) != 0) ok = false;
  if (!ok) *error = "cannot write " + path;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kivo::results;
  ResultsOptions options;
  std::string error;
  if (!ParseResultsOptions(argc, argv, &options, &error)) return UsageError(error);
  if (options.command == Command::kHelp) {
    std::fputs(ResultsHelpText().c_str(), stdout);
    return 0;
  }
  if (options.command == Command::kVersion) {
    std::printf("netkivo3-results %s\n", KIVO_VERSION_TEXT);
    return 0;
  }
  std::string database;
  if (!DatabaseOf(options.database, &database, &error)) return Fail(error);
  // An empty name or the records-off marker from the ini file both need an explicit --db.
  if (database.empty()) return UsageError("no database: give --db PATH|URL");
  if (database == kivo::observer::kResultsOff) {
    return UsageError("records are off in NetKivo3.ini: give --db PATH|URL");
  }
  auto reader = OpenReader(database, &error);
  if (!reader) return Fail(error);

  std::vector<kivo::records::DeviceRecord> found;
  switch (options.command) {
    case Command::kShow:
      // The result may hold more than one record; a RECORD that matches several is refused instead
      // of showing any of them.
      if (!reader->FindById(options.recordId, &found, &error)) return Fail(error);
      if (found.empty()) return Fail("no record " + options.recordId);
      if (found.size() > 1) return Fail(options.recordId + " names more than one record");
      std::fputs(ShowText(found[0]).c_str(), stdout);
      return 0;
    case Command::kList:
      // The header is printed only after the list is read, so a read failure leaves standard
      // output empty.
      if (!reader->List(options.filter, &found, &error)) return Fail(error);
      std::fputs(ListHeader().c_str(), stdout);
      for (const auto& r : found) std::fputs(ListLine(r).c_str(), stdout);
      return 0;
    case Command::kExport: {
      if (!reader->List(options.filter, &found, &error)) return Fail(error);
      // Newest first for the limit, then in the order they happened.
      std::reverse(found.begin(), found.end());
      const std::string text =
          options.format == ExportFormat::kCsv ? ExportCsv(found) : ExportJson(found);
      if (!WriteOut(options.exportPath, text, &error)) return Fail(error);
      return 0;
    }
    case Command::kSummary:
      if (!reader->List(options.filter, &found, &error)) return Fail(error);
      // Summary rows come out ordered by day and station, whatever order List returns.
      std::fputs(FormatSummary(Summarize(found)).c_str(), stdout);
      return 0;
    // Help and version already returned before the database was opened, so these cases only
    // complete the switch.
    case Command::kHelp:
    case Command::kVersion:
      break;
  }
  return 0;
}
