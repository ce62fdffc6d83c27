// Feeds controller replies, cut into polls of any size, through the reply
// collection and the probe check; the reply buffer must never be overrun and must
// hold exactly the first bytes that arrived.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "indicator/IndicatorFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t capacity = data[0] % 17;  // replies of 0 to 16 bytes
  ++data;
  --size;

  std::vector<std::uint8_t> buffer(capacity + 1, 0xA5);  // one guard byte
  std::vector<std::uint8_t> arrived;
  std::size_t collected = 0;
  // Each poll: one length byte, then up to that many reply bytes.
  while (size > 0) {
    std::size_t got = data[0];
    ++data;
    --size;
    if (got > size) got = size;
    kivo::AppendIndicatorReply(data, got, buffer.data(), capacity, &collected);
    arrived.insert(arrived.end(), data, data + got);
    data += got;
    size -= got;
  }
  if (collected != arrived.size()) std::abort();
  if (buffer[capacity] != 0xA5) std::abort();
  const std::size_t kept = collected < capacity ? collected : capacity;
  if (kept > 0 && std::memcmp(buffer.data(), arrived.data(), kept) != 0) std::abort();
  kivo::IsIndicatorVersionReply(buffer.data(), kept);
  return 0;
}
