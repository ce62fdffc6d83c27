// libFuzzer target: the one-click trailer and its image directory, read from the
// end of an arbitrary "executable", and the tar walk over every region the
// directory accepts. Traps when an accepted entry breaks the directory's promises.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "firmware/OneClickDirectory.h"
#include "firmware/PackageMd5.h"
#include "firmware/TarWalk.h"

namespace {

using kivo::OneClickImage;
using kivo::OneClickTrailer;

// Writes the entry into a fresh trailer under the same role and reads it back, trapping when
// offset, length, kind or name do not survive the trip.
void CheckRoundTrip(const OneClickImage& image, int role) {
  OneClickTrailer copy;
  kivo::WriteDirectoryEntry(copy, role, image);
  const OneClickImage again = kivo::ReadDirectoryEntry(copy, role);
  if (again.offset != image.offset || again.length != image.length || again.kind != image.kind ||
      again.name != image.name) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < OneClickTrailer::kSize) return 0;
  OneClickTrailer trailer;
  std::memcpy(trailer.bytes.data(), data + size - OneClickTrailer::kSize, OneClickTrailer::kSize);
  (void)trailer.HasSignature();

  // Serves the whole input as the source: an offset at or past its end reads 0 bytes, and a read
  // crossing the end is cut short.
  auto read = [data, size](std::uint64_t offset, void* buffer, std::size_t len) -> std::int64_t {
    if (offset >= size) return 0;
    const std::size_t n = std::min<std::uint64_t>(len, size - offset);
    std::memcpy(buffer, data + offset, n);
    return static_cast<std::int64_t>(n);
  };
  // Roles -1 and 5 sit one past each end of the 0 to 4 that the round trip is checked for.
  for (int role = -1; role <= 5; ++role) {
    const OneClickImage image = kivo::ReadDirectoryEntry(trailer, role);
    if (image.nameTerminated && role >= 0 && role < 5) CheckRoundTrip(image, role);
    if (kivo::DirectoryEntryProblem(image, size) != nullptr) continue;
    // Summed in 64 bits so that a large offset plus length cannot wrap below the check.
    const std::uint64_t end = std::uint64_t{image.offset} + image.length;
    if (end > size - OneClickTrailer::kSize) __builtin_trap();
    std::uint64_t limit = end;
    // For an MD5 package the walk stops where the payload ends, before the digest trailer; when no
    // payload length follows from the length and name, the entry is skipped.
    if (image.kind == kivo::ONECLICK_MD5_PACKAGE) {
      auto payload = kivo::Md5PayloadLength(image.length, image.name);
      if (!payload) continue;
      if (*payload > image.length) __builtin_trap();
      limit = image.offset + *payload;
    } else if (image.kind != kivo::ONECLICK_TAR) {
      continue;
    }
    (void)kivo::WalkTar(read, image.offset, limit, [limit](const kivo::TarMember& m) {
      if (m.dataOffset + m.size > limit) __builtin_trap();
    });
  }
  return 0;
}
