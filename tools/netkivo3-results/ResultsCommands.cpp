/*
 * Turns device records into the text netkivo3-results prints or writes: a fixed-width list line, a
 * whole record as indented JSON, and CSV or JSON exports. Both exports go through RecordToJson, so
 * CSV cells take their values from the record's JSON keys rather than its fields, except
 * fail_values. The CSV header and each row loop over the same constant column tables in the same
 * order, which keeps the columns aligned.
 */
#include "tools/netkivo3-results/ResultsCommands.h"

#include <cstdio>

#include "records/RecordJson.h"

namespace kivo::results {
namespace {

// Quotes only when the text holds a comma, a quote, CR or LF; inner quotes are doubled, so a"b
// becomes "a""b".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// A JSON value as CSV shows it: texts bare, null empty, numbers and booleans as JSON.
std::string CsvValue(const records::Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return CsvField(value.get<std::string>());
  // Booleans become 1 or 0; other numbers keep their JSON text.
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  return value.dump();
}

constexpr const char* kFileFields[] = {"name", "size", "sha256", "md5"};
constexpr const char* kLeading[] = {"record_id", "run_id",  "station",     "version",
                                    "slot",      "device_id", "peer",      "started",
                                    "ended",     "duration_ms", "verdict", "fail_text"};
constexpr const char* kTrailing[] = {"model", "serial", "failed_step", "operator", "work_order"};

}  // namespace

std::string ListHeader() {
  return "started                   station          slot device verdict      duration  "
         "record        reason\n";
}

std::string ListLine(const records::DeviceRecord& r) {
  char duration[32] = "-";
  // A negative duration prints as "-"; 12345 ms prints as "12.3 s".
  if (r.DurationMs() >= 0) std::snprintf(duration, sizeof duration, "%.1f s", r.DurationMs() / 1000.0);
  const char* verdict = r.verdict == records::Verdict::kOpen ? "(running)" : VerdictName(r.verdict);
  std::string reason = r.failText;
  if (!r.failedStep.empty()) reason += " [" + r.failedStep + "]";
  char line[1024];
  std::snprintf(line, sizeof line, "%-25s %-16s %4d %6d %-12s %8s  %-12s  %s\n",
                records::FormatUtcMs(r.startedMs).c_str(), r.station.c_str(), r.slot,
                r.deviceId, verdict, duration, r.recordId.substr(0, 12).c_str(), reason.c_str());
  return line;
}

std::string ShowText(const records::DeviceRecord& r) { return RecordToJson(r).dump(2) + "\n"; }

std::string ExportJson(const std::vector<records::DeviceRecord>& records) {
  records::Json array = records::Json::array();
  for (const records::DeviceRecord& r : records) array.push_back(RecordToJson(r));
  return array.dump(2) + "\n";
}

std::string ExportCsv(const std::vector<records::DeviceRecord>& records) {
  std::vector<std::string> header(std::begin(kLeading), std::end(kLeading));
  header.push_back("fail_values");
  header.push_back("bytes_sent");
  header.push_back("total_bytes");
  // The options and file roles come from the record library's name tables; each role adds name,
  // size, sha256 and md5 columns, named like <role>_sha256.
  for (const char* option : records::kOptionNames) header.push_back(option);
  for (const char* role : records::kRoleNames) {
    for (const char* field : kFileFields) header.push_back(std::string(role) + "_" + field);
  }
  header.insert(header.end(), std::begin(kTrailing), std::end(kTrailing));

  std::string text;
  auto row = [&text](const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? "," : "") + fields[i];
    text += "\r\n";
  };
  row(header);
  for (const records::DeviceRecord& r : records) {
    const records::Json j = RecordToJson(r);
    std::vector<std::string> fields;
    for (const char* name : kLeading) fields.push_back(CsvValue(j[name]));
    // The two fail values share one column joined by a space, taken from the record itself rather
    // than its JSON.
    fields.push_back(std::to_string(r.failValues[0]) + " " + std::to_string(r.failValues[1]));
    fields.push_back(CsvValue(j["bytes_sent"]));
    fields.push_back(CsvValue(j["total_bytes"]));
    for (const char* option : records::kOptionNames) fields.push_back(CsvValue(j["options"][option]));
    for (const char* role : records::kRoleNames) {
      const records::Json* file = nullptr;
      // When more than one file has the role the last one wins; with none, that role's four
      // columns stay empty.
      for (const records::Json& f : j["files"]) {
        if (f["role"] == role) file = &f;
      }
      for (const char* field : kFileFields) fields.push_back(file ? CsvValue((*file)[field]) : "");
    }
    for (const char* name : kTrailing) fields.push_back(CsvValue(j[name]));
    row(fields);
  }
  return text;
}

}  // namespace kivo::results
