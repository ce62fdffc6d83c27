/*
 * Converts between the little-endian directory entries inside a one-click trailer and
 * OneClickImage values. ReadDirectoryEntry decodes the entry at kDirectoryOffsets[index],
 * DirectoryEntryProblem checks a decoded entry against the executable's size, and
 * WriteDirectoryEntry encodes one back for the packer.
 */
#include "firmware/OneClickDirectory.h"

#include <algorithm>
#include <cstring>

#include "session/Protocol.h"

namespace kivo {

OneClickImage ReadDirectoryEntry(const OneClickTrailer& trailer, int index) {
  OneClickImage image;
  // An index out of range returns a default entry of length 0, which ListOneClickImages skips as
  // no file.
  if (index < 0 || index >= static_cast<int>(OneClickTrailer::kDirectoryOffsets.size())) {
    return image;
  }
  const unsigned char* entry = trailer.bytes.data() + OneClickTrailer::kDirectoryOffsets[index];
  image.offset = static_cast<std::uint32_t>(protocol::GetLe32(entry + kDirOffsetField));
  image.length = static_cast<std::uint32_t>(protocol::GetLe32(entry + kDirLengthField));
  // Two bytes, low byte first, reinterpreted as a signed 16-bit kind.
  image.kind = static_cast<std::int16_t>(entry[kDirKindField] | (entry[kDirKindField + 1] << 8));
  const char* name = reinterpret_cast<const char*>(entry + kDirNameField);
  // strnlen stops after 258 bytes, so a name without a NUL is kept whole and flagged as
  // unterminated.
  const std::size_t nameLength = strnlen(name, kDirNameBytes);
  image.name.assign(name, nameLength);
  image.nameTerminated = nameLength < kDirNameBytes;
  return image;
}

const char* DirectoryEntryProblem(const OneClickImage& image, std::uint64_t exeSize) {
  if (!image.nameTerminated) return "its name has no terminator";
  if (exeSize < OneClickTrailer::kSize) return "the executable has no room for a trailer";
  const std::uint64_t payloadEnd = exeSize - OneClickTrailer::kSize;
  // Widened to 64 bits, the sum cannot wrap even when offset and length are both near 4 GiB.
  const std::uint64_t end = static_cast<std::uint64_t>(image.offset) + image.length;
  if (end > payloadEnd) return "it points outside the executable";
  return nullptr;
}

void WriteDirectoryEntry(OneClickTrailer& trailer, int index, const OneClickImage& image) {
  unsigned char* entry = trailer.bytes.data() + OneClickTrailer::kDirectoryOffsets.at(index);
  // Zeroing first pads the name with NULs; copying at most 257 bytes leaves the last byte 0, so
  // the entry reads back terminated.
  std::memset(entry, 0, OneClickTrailer::kDirectoryEntrySize);
  protocol::PutLe32(entry + kDirOffsetField, static_cast<std::int32_t>(image.offset));
  protocol::PutLe32(entry + kDirLengthField, static_cast<std::int32_t>(image.length));
  const auto kind = static_cast<std::uint16_t>(image.kind);
  entry[kDirKindField] = static_cast<unsigned char>(kind);
  entry[kDirKindField + 1] = static_cast<unsigned char>(kind >> 8);
  std::memcpy(entry + kDirNameField, image.name.data(),
              std::min(image.name.size(), kDirNameBytes - 1));
}

}  // namespace kivo
