// The walk over the headers of a tar package: finds each member's name, data
// offset and size without reading any data. A pure function over a byte source, so
// that the readers, the fuzz target and the tests drive the same code. Reentrant;
// safe on any thread whose byte source is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace kivo {

constexpr std::uint64_t kTarBlockSize = 512;
constexpr std::size_t kTarNameOffset = 0;
constexpr std::size_t kTarNameBytes = 100;
constexpr std::size_t kTarSizeOffset = 124;

// Reads up to len bytes at offset into buffer; returns the count (short only at
// the end of the source) or -1 on error.
using TarReadAt = std::function<std::int64_t(std::uint64_t offset, void* buffer, std::size_t len)>;

struct TarMember {
  std::uint64_t headerOffset = 0;
  std::uint64_t dataOffset = 0;  // headerOffset + 512
  std::uint64_t size = 0;        // fits in 32 bits when partitionTable is set
  std::string_view name;         // valid only during the visit
  bool partitionTable = false;   // the name ends in "PIT", in any case
};

enum class TarWalkError {
  kNone,
  kReadFailed,        // the source reported an error
  kShortHeader,       // a header that is not all there before the limit
  kBadName,           // no NUL in the name field, or an image name over 31 bytes
  kBadSize,           // size field without NUL, with other characters than 0-7,
                      // or a partition table of 4 GiB or more
  kDataPastLimit,     // the member's data runs past the limit
};

// Visits every member whose header starts in [start, limit), in archive order,
// until a header whose name begins with NUL or the position reaches limit. Each
// header is checked whole before it is visited, so nothing is visited for a bad
// one. Returns kNone when the walk ended cleanly; otherwise the error, with the
// offset of the offending header in *where (when given).
[[nodiscard]] TarWalkError WalkTar(const TarReadAt& read, std::uint64_t start, std::uint64_t limit,
                     const std::function<void(const TarMember&)>& visit,
                     std::uint64_t* where = nullptr);

// A short English description of error, for the log.
const char* TarWalkErrorText(TarWalkError error);

}  // namespace kivo
