// The image directory of a one-click trailer: five entries, one per image role,
// each naming a file stored inside the executable. Reading, checking and (for the
// packer) writing entries. Pure functions over a trailer; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "session/OneClickTrailer.h"

namespace kivo {

// Layout of one 268-byte directory entry.
constexpr std::size_t kDirOffsetField = 0;    // unsigned 32-bit
constexpr std::size_t kDirLengthField = 4;    // unsigned 32-bit; 0 = no file
constexpr std::size_t kDirKindField = 8;      // signed 16-bit
constexpr std::size_t kDirNameField = 10;
constexpr std::size_t kDirNameBytes = 258;    // narrow text, NUL-terminated

enum OneClickKind : std::int16_t {
  ONECLICK_TAR = 1,
  ONECLICK_RAW_BINARY = 2,
  ONECLICK_MD5_PACKAGE = 3,
};

struct OneClickImage {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  std::int16_t kind = 0;
  std::string name;             // up to the first NUL, or all 258 bytes without one
  bool nameTerminated = true;
};

// Directory entry index (0-4) of trailer; an empty entry for any other index.
OneClickImage ReadDirectoryEntry(const OneClickTrailer& trailer, int index);

// Why an entry cannot be used in an executable of exeSize bytes, or nullptr when
// it can: its name must be terminated and its bytes must lie before the trailer.
[[nodiscard]] const char* DirectoryEntryProblem(const OneClickImage& image, std::uint64_t exeSize);

// Writes entry index (0-4); the name must be shorter than 258 bytes.
void WriteDirectoryEntry(OneClickTrailer& trailer, int index, const OneClickImage& image);

}  // namespace kivo
