// Reading records back, from either database: what the results tool, and later the
// window's Results tab, ask of a store. One object per thread.
#pragma once

#include <string>
#include <vector>

#include "records/DeviceRecord.h"
#include "records/RecordFilter.h"

namespace kivo::records {

class RecordReader {
 public:
  virtual ~RecordReader() = default;
  // Records as filter selects them: newest first unless it asks otherwise.
  [[nodiscard]] virtual bool List(const RecordFilter& filter, std::vector<DeviceRecord>* out,
                    std::string* error) = 0;
  // Records whose id starts with prefix; at most two (enough to tell it is ambiguous).
  [[nodiscard]] virtual bool FindById(const std::string& prefix, std::vector<DeviceRecord>* out,
                        std::string* error) = 0;
};

}  // namespace kivo::records
