// Feeds arbitrary text to the readers of ListenAddress and AllowedPeers: whatever
// the text, a list is either refused with a reason or accepted, and an accepted list
// matches every address it names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "connections/PeerFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::uint32_t address = 0;
  std::string error;
  if (!kivo::ParseListenAddress(text, &address, &error) && error.empty()) std::abort();
  if (kivo::ParseIpv4(text, &address) && kivo::FormatIpv4(address) != text) std::abort();

  kivo::PeerFilter filter;
  error.clear();
  if (!kivo::PeerFilter::Parse(text, &filter, &error)) {
    if (error.empty() || error.size() > 300) std::abort();
    return 0;
  }
  // Every plain address in an accepted list is let in.
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view entry = text.substr(start, comma - start);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
    const std::size_t slash = entry.find('/');
    if (kivo::ParseIpv4(entry.substr(0, slash), &address) && !filter.Allows(address)) std::abort();
    start = comma + 1;
  }
  return 0;
}
