// The texts netkivo3-results prints and writes: a list line, a whole record, CSV
// and JSON exports. No state.
#pragma once

#include <string>
#include <vector>

#include "records/DeviceRecord.h"

namespace kivo::results {

// The list's header and one line per record.
std::string ListHeader();
std::string ListLine(const records::DeviceRecord& record);
// A record whole, as indented JSON.
std::string ShowText(const records::DeviceRecord& record);
// An array of records.
std::string ExportJson(const std::vector<records::DeviceRecord>& records);
// A header and one row per record (RFC 4180 quoting); files spread into role columns.
std::string ExportCsv(const std::vector<records::DeviceRecord>& records);

}  // namespace kivo::results
