// Matching images to the partitions of a device's table by file name.
// Pure functions over the caller's lists; no threads.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "firmware/ImageEntry.h"
#include "firmware/PitTable.h"

namespace kivo {

// Gives entry to the first image of list that is not mapped yet (negative
// partitionId) and whose file name equals the entry's, ignoring case; copies the
// entry's partition fields into it. True when an image took the entry.
bool MapPitEntry(std::vector<std::unique_ptr<ImageEntry>>& list, const PitEntry& entry);

// Offers every entry of table, in table order, to each list in turn.
template <std::size_t N>
void MapPitTable(const PitTable& table,
                 std::array<std::vector<std::unique_ptr<ImageEntry>>, N>& lists) {
  for (int i = 0; i < table.Count(); ++i) {
    const PitEntry entry = table.Entry(i);
    for (auto& list : lists) MapPitEntry(list, entry);
  }
}

}  // namespace kivo
