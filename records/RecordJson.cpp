/*
 * Converts records, their run options and their file lists to ordered JSON, and reads a file list
 * back from its stored text. Empty texts go out as null. On the way back, a missing or mistyped
 * member comes back as an empty text, so text fields survive the round trip.
 */
#include "records/RecordJson.h"

namespace kivo::records {
namespace {

// A member's text; "" when it is missing or not a text (never an exception).
std::string TextOf(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json TextOrNull(const std::string& text) {
  return text.empty() ? Json() : Json(text);
}

}  // namespace

Json OptionsToJson(const RunOptions& options) {
  Json object = Json::object();
  // One boolean member per option, named and ordered by kOptionNames.
  for (std::size_t i = 0; i < kOptionNames.size(); ++i) object[kOptionNames[i]] = OptionAt(options, i);
  return object;
}

Json FilesToJson(const std::vector<RecordFile>& files) {
  Json array = Json::array();
  for (const RecordFile& f : files) {
    array.push_back({{"role", f.role},
                     {"name", f.name},
                     {"size", f.size},
                     {"sha256", f.sha256},
                     {"md5", TextOrNull(f.md5)}});
  }
  return array;
}

bool FilesFromJson(const std::string& text, std::vector<RecordFile>* files) {
  // Parsing without exceptions turns bad text into a discarded value, which is not an array, so
  // malformed text returns false before files is touched.
  const nlohmann::json array = nlohmann::json::parse(text, nullptr, false);
  if (!array.is_array()) return false;
  // Cleared only once the text is an array; an item that is not an object then returns false with
  // the earlier items already added.
  files->clear();
  for (const nlohmann::json& item : array) {
    if (!item.is_object()) return false;
    RecordFile f;
    f.role = TextOf(item, "role");
    f.name = TextOf(item, "name");
    const auto size = item.find("size");
    // A size that is missing, negative or not an integer leaves the field at its default.
    if (size != item.end() && size->is_number_unsigned()) f.size = size->get<std::uint64_t>();
    f.sha256 = TextOf(item, "sha256");
    f.md5 = TextOf(item, "md5");
    files->push_back(std::move(f));
  }
  return true;
}

Json RecordToJson(const DeviceRecord& r) {
  // A negative duration is written as null, and so is an ended time of 0.
  const std::int64_t duration = r.DurationMs();
  return {
      {"record_id", r.recordId},
      {"run_id", r.runId},
      {"station", r.station},
      {"version", r.version},
      {"slot", r.slot},
      {"device_id", r.deviceId},
      {"peer", r.peer},
      {"started", FormatUtcMs(r.startedMs)},
      {"ended", r.endedMs ? Json(FormatUtcMs(r.endedMs)) : Json()},
      {"duration_ms", duration >= 0 ? Json(duration) : Json()},
      {"verdict", TextOrNull(VerdictName(r.verdict))},
      {"fail_text", TextOrNull(r.failText)},
      {"fail_values", {r.failValues[0], r.failValues[1]}},
      {"bytes_sent", r.bytesSent},
      {"total_bytes", r.totalBytes},
      {"options", OptionsToJson(r.options)},
      {"files", FilesToJson(r.files)},
      {"model", TextOrNull(r.model)},
      {"serial", TextOrNull(r.serial)},
      {"failed_step", TextOrNull(r.failedStep)},
      {"operator", TextOrNull(r.operatorName)},
      {"work_order", TextOrNull(r.workOrder)},
  };
}

}  // namespace kivo::records
