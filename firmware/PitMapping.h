// Matching images to the partitions of a device's table by file name.
// Pure functions over the caller's lists; no threads.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "firmware/ImageEntry.h"
#include "firmware/PitTable.h"

namespace kivo {

// Gives entry to the first image of list that is not mapped yet (negative
// partitionId) and whose file name equals the entry's, ignoring case; copies the
// entry's partition fields into it. True when an image took the entry.
[[nodiscard]] bool MapPitEntry(std::vector<std::unique_ptr<ImageEntry>>& list, const PitEntry& entry);

// Offers every entry of table, in table order, to each list in turn.
template <std::size_t N>
void MapPitTable(const PitTable& table,
                 std::array<std::vector<std::unique_ptr<ImageEntry>>, N>& lists) {
  for (int i = 0; i < table.Count(); ++i) {
    const PitEntry entry = table.Entry(i);
    // An entry that no image of a list takes is a partition this run leaves alone.
    for (auto& list : lists) (void)MapPitEntry(list, entry);
  }
}

// The name of the first image of lists (in list order) that MapPitTable would leave
// without a partition of table; empty when every image would find one. A null list
// is not mapped (it holds a container that carries its own layout); no list is
// changed. *listIndex gets the list of that image.
template <std::size_t N>
[[nodiscard]] std::string FirstImageWithoutPartition(
    const PitTable& table, const std::array<const std::vector<std::unique_ptr<ImageEntry>>*, N>& lists,
    std::size_t* listIndex) {
  std::array<std::vector<std::unique_ptr<ImageEntry>>, N> names;
  for (std::size_t i = 0; i < N; ++i) {
    if (lists[i] == nullptr) continue;
    for (const auto& image : *lists[i]) {
      names[i].push_back(std::make_unique<ImageEntry>());
      std::copy(std::begin(image->fileName), std::end(image->fileName), names[i].back()->fileName);
    }
  }
  MapPitTable(table, names);
  for (std::size_t i = 0; i < N; ++i) {
    for (const auto& image : names[i]) {
      if (image->partitionId != protocol::kFailureValue) continue;
      *listIndex = i;
      return image->fileName;
    }
  }
  return {};
}

}  // namespace kivo
