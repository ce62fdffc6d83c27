// One image to write: which bytes of which source go to the device, and the
// partition they were mapped to. Created by the package readers, owned by the
// session that listed it.
#pragma once

#include <cstdint>

#include "session/Protocol.h"

namespace kivo {

constexpr std::size_t kImageNameSize = 32;  // 31 characters and the terminator

struct ImageEntry {
  std::int32_t binaryType = 0;
  std::int32_t deviceType = 0;
  std::int32_t partitionId = protocol::kFailureValue;  // not mapped yet
  std::int32_t attributes = 0;
  std::int32_t blockSize = 0;
  std::uint64_t dataOffset = 0;
  std::uint64_t dataSize = 0;
  char partitionName[kImageNameSize] = {};
  char fileName[kImageNameSize] = {};
};

}  // namespace kivo
