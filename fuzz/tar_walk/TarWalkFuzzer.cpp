// libFuzzer target: the tar walk and the octal size field over arbitrary bytes.
// Besides the sanitizers, it traps when a visited member breaks the walk's promises.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "firmware/ImageEntry.h"
#include "firmware/OctalSize.h"
#include "firmware/TarWalk.h"

namespace {

void Walk(const std::uint8_t* data, std::size_t size, std::uint64_t start, std::uint64_t limit) {
  auto read = [data, size](std::uint64_t offset, void* buffer, std::size_t len) -> std::int64_t {
    if (offset >= size) return 0;
    const std::size_t n = std::min<std::uint64_t>(len, size - offset);
    std::memcpy(buffer, data + offset, n);
    return static_cast<std::int64_t>(n);
  };
  std::uint64_t last = 0;
  bool first = true;
  auto visit = [&](const kivo::TarMember& m) {
    if (m.dataOffset != m.headerOffset + kivo::kTarBlockSize) __builtin_trap();
    if (m.size > limit - m.dataOffset) __builtin_trap();
    if (m.name.empty() || m.name.size() >= kivo::kTarNameBytes) __builtin_trap();
    if (!m.partitionTable && m.name.size() >= kivo::kImageNameSize) __builtin_trap();
    if (m.partitionTable && m.size > 0xFFFFFFFFu) __builtin_trap();
    if (!first && m.headerOffset <= last) __builtin_trap();
    first = false;
    last = m.headerOffset;
  };
  (void)kivo::WalkTar(read, start, limit, visit);  // any outcome is fine; only crashes count
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Walk(data, size, 0, size);
  // A limit inside the source, as for a package with MD5 trailer.
  if (size > 0) Walk(data, size, 0, size - 1 - data[0] % std::min<std::size_t>(size, 64));

  if (size >= kivo::kTarSizeFieldBytes) {
    unsigned char field[kivo::kTarSizeFieldBytes];
    std::memcpy(field, data, sizeof field);
    auto wide = kivo::ReadOctalSize64(field);
    auto narrow = kivo::ReadOctalSize32(field);
    if (narrow && (!wide || *wide != *narrow)) __builtin_trap();
    if (wide && *wide <= 0xFFFFFFFFu && !narrow) __builtin_trap();
  }
  return 0;
}
