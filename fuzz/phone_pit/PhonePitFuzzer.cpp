// Feeds arbitrary bytes to the phone's partition table as a station's re-partition
// would, then uses every row the way the block checks do.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/netkivo3-phone/PhonePit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kivo::phone::PhonePit pit;
  std::string error;
  if (!pit.Load(std::vector<unsigned char>(data, data + size), &error)) return 0;
  std::uint64_t sum = 0;
  for (const auto& row : pit.Rows()) {
    sum += kivo::phone::BlockLimitOf(row) + row.partitionName.size() + row.fileName.size();
    if (pit.FindById(row.partitionId) == nullptr) __builtin_trap();
  }
  pit.Add({"FUZZ", "fuzz.img", 2, std::nullopt}, &error);
  volatile std::uint64_t keep = sum;
  (void)keep;
  return 0;
}
