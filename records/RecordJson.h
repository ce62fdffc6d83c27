// The record in JSON, with the field names that export, the event stream and the
// databases' files column share. No state; any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "records/DeviceRecord.h"

namespace kivo::records {

// Objects keep their fields in the order the record lists them.
using Json = nlohmann::ordered_json;

Json RecordToJson(const DeviceRecord& record);
Json OptionsToJson(const RunOptions& options);
Json FilesToJson(const std::vector<RecordFile>& files);
// The files column back; false when the text is not such an array.
[[nodiscard]] bool FilesFromJson(const std::string& text, std::vector<RecordFile>* files);

}  // namespace kivo::records
