#include "firmware/PitMapping.h"

#include <strings.h>

#include <cstring>

#include "session/DownloadSession.h"

namespace kivo {
namespace {

// Copies at most 31 characters and terminates; the rest of the field stays zero.
template <std::size_t N>
void CopyField(char (&to)[kImageNameSize], const char (&from)[N]) {
  const std::size_t length = strnlen(from, kImageNameSize - 1);
  std::memset(to, 0, sizeof to);
  std::memcpy(to, from, length);
}

}  // namespace

bool MapPitEntry(std::vector<std::unique_ptr<ImageEntry>>& list, const PitEntry& entry) {
  for (auto& image : list) {
    if (image->partitionId >= 0) continue;
    // Both names are terminated within their arrays.
    if (strcasecmp(image->fileName, entry.fileName) != 0) continue;
    image->binaryType = entry.binaryType;
    image->deviceType = entry.deviceType;
    image->partitionId = entry.partitionId;
    image->attributes = entry.attributes;
    image->blockSize = entry.blockSize;
    CopyField(image->partitionName, entry.partitionName);
    return true;
  }
  return false;
}

bool DownloadSession::MapPitToImages(const unsigned char* table, std::size_t size) {
  PitTable view;
  if (!view.Parse(table, size)) return false;
  MapPitTable(view, m_images);
  return true;
}

}  // namespace kivo
