// One filter of a records listing given by name and value, as the results tool's
// options ("--since") and the web view's query parameters ("since") spell them.
#pragma once

#include <string>

#include "records/RecordFilter.h"

namespace kivo::records {

// Sets the filter field named (since, until, verdict, station, device, limit; any
// leading dashes ignored); false with error, naming it as given, when the name is
// unknown or the value is wrong.
[[nodiscard]] bool ApplyFilterOption(const std::string& name, const std::string& value, RecordFilter* filter,
                       std::string* error);

}  // namespace kivo::records
