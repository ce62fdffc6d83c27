// Feeds arbitrary text to the station's ini reading: whatever the file holds, every
// value is read within its limits and never cut inside a character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/IniConfig.h"
#include "platform/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Files above the limit are refused before they are read: never parsed.
  if (size > kivo::kMaxIniFileBytes) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const kivo::IniConfig config = kivo::ParseIniConfig(text);
  for (const std::string* value : {&config.title, &config.multiPort}) {
    if (platform::Utf8PrefixBytes(*value, kivo::kMaxIniValueChars) != value->size()) std::abort();
    if (value->find('\n') != std::string::npos) std::abort();
  }
  return config.SlotCount() == 1 || config.SlotCount() == 8 ? 0 : 1;
}
