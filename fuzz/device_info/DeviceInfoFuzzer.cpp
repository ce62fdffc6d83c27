// Feeds arbitrary bytes to the device information parser: it must never read
// outside the block, whatever the entry table says.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "session/DeviceInfoBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the announced size, so that ASan sees any read past it.
  std::vector<unsigned char> block(data, data + size);
  std::size_t total = 0;
  // Any outcome is fine; only crashes and reads past the block count.
  (void)kivo::ParseDeviceInfoBlock(block.data(), block.size(), [&](const kivo::DeviceInfoLine& line) {
    for (char c : line.text) total += static_cast<unsigned char>(c);
  });
  return total == 0xFFFFFFFF ? 1 : 0;
}
