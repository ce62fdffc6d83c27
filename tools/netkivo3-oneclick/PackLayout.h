// Where each part of a one-click executable goes: the program, the embedded files
// in role order, the partition table, then the trailer. The trailer holds 32-bit
// offsets, so the whole file must stay below 4 GiB. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kivo::oneclick {

constexpr int kPackRoles = 5;
// The largest one-click executable: every offset and length fits in 32 bits.
constexpr std::uint64_t kMaxPackedSize = 0xFFFFFFFFull;

struct PackLayout {
  std::array<std::uint64_t, kPackRoles> fileOffset{};  // 0 for a role without a file
  std::uint64_t pitOffset = 0;                         // 0 without a partition table
  std::uint64_t trailerOffset = 0;
  std::uint64_t total = 0;
};

// Plans the file for a program of exeSize bytes, one file per role (size 0: none)
// and a partition table of pitSize bytes (0: none). false, with *error set, when
// the result would be 4 GiB or more.
bool PlanLayout(std::uint64_t exeSize, const std::array<std::uint64_t, kPackRoles>& fileSizes,
                std::uint64_t pitSize, PackLayout* layout, std::string* error);

}  // namespace kivo::oneclick
