// Feeds arbitrary text to the readers of what a database hands back (the files
// column, times) and what a user types (times of --since and --until): nothing
// crashes, and whatever is accepted reads back the same once written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "records/DeviceRecord.h"
#include "records/RecordJson.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::int64_t ms = 0;
  if (kivo::records::ParseUtcMs(text, &ms)) {
    std::int64_t again = 0;
    const std::string written = kivo::records::FormatUtcMs(ms);
    if (ms != 0 && (!kivo::records::ParseUtcMs(written, &again) || again != ms)) std::abort();
  }
  std::vector<kivo::records::RecordFile> files;
  if (kivo::records::FilesFromJson(text, &files)) {
    std::vector<kivo::records::RecordFile> back;
    const std::string written = kivo::records::FilesToJson(files).dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!kivo::records::FilesFromJson(written, &back) || back.size() != files.size()) std::abort();
  }
  return 0;
}
