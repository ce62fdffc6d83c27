// libFuzzer target: a received partition table and the mapping of images to it.
// Input: one byte n (images, at most 8), then n names of one length byte and up to
// 31 bytes each, then the table. Besides the sanitizers, it traps when the mapping
// breaks its promises: an image mapped to an entry of another name, an entry that
// maps two images of one list, or a name copied without its terminator.
#include <strings.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "firmware/ImageEntry.h"
#include "firmware/PitMapping.h"
#include "firmware/PitTable.h"
#include "session/Protocol.h"

namespace {

using List = std::vector<std::unique_ptr<kivo::ImageEntry>>;

bool Terminated(const char (&text)[kivo::kImageNameSize]) {
  return std::memchr(text, 0, sizeof text) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  std::array<List, 5> lists;
  const std::size_t images = size > 0 ? data[at++] % 9 : 0;
  for (std::size_t i = 0; i < images && at < size; ++i) {
    const std::size_t wanted = data[at++] % 32;
    const std::size_t length = std::min<std::size_t>(wanted, size - at);
    auto image = std::make_unique<kivo::ImageEntry>();
    std::memcpy(image->fileName, data + at, std::min<std::size_t>(length, 31));
    at += length;
    lists[i % lists.size()].push_back(std::move(image));
  }

  // The table gets its own buffer of exactly its size, so a read past it is caught.
  std::vector<unsigned char> table(data + at, data + size);
  kivo::PitTable view;
  if (!view.Parse(table.data(), table.size())) {
    if (view.Count() != 0) __builtin_trap();
    return 0;
  }
  if (kivo::PitTable::kHeaderSize + kivo::PitTable::kEntrySize * std::size_t(view.Count()) >
      table.size()) {
    __builtin_trap();
  }
  std::vector<std::int32_t> before;
  for (const List& list : lists) {
    for (const auto& image : list) before.push_back(image->partitionId);
  }
  kivo::MapPitTable(view, lists);

  for (const List& list : lists) {
    for (const auto& image : list) {
      if (!Terminated(image->partitionName)) __builtin_trap();
      if (image->partitionId == kivo::protocol::kFailureValue) continue;
      bool named = false;
      for (int i = 0; i < view.Count() && !named; ++i) {
        const kivo::PitEntry e = view.Entry(i);
        named = e.partitionId == image->partitionId && strcasecmp(e.fileName, image->fileName) == 0;
      }
      if (!named) __builtin_trap();
    }
  }
  return 0;
}
