// The 1468 bytes at the end of a one-click executable: the options it carries,
// its image directory and its signature. Read-only views over the raw bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "session/Protocol.h"

namespace platform {
class File;
}

namespace kivo {

struct OneClickTrailer {
  static constexpr std::size_t kSize = 1468;
  static constexpr std::size_t kPitWord0Offset = 0;
  static constexpr std::size_t kPitWord1Offset = 4;
  static constexpr std::size_t kRePartitionOffset = 8;
  static constexpr std::size_t kBootUpdateOffset = 548;
  static constexpr std::size_t kEfsClearOffset = 552;
  static constexpr std::size_t kSignatureOffset = 1396;
  static constexpr std::size_t kSignatureBytes = 64;
  static constexpr std::size_t kAutoRebootOffset = 1460;
  static constexpr std::size_t kDirectoryEntrySize = 268;
  // Directory entry k describes the image of role k.
  static constexpr std::array<std::size_t, 5> kDirectoryOffsets = {12, 280, 556, 824, 1092};
  static constexpr char kSignature[] = "Kivo3 One Click Download";

  std::array<unsigned char, kSize> bytes{};

  std::int32_t Word(std::size_t offset) const { return protocol::GetLe32(bytes.data() + offset); }
  // True when the UTF-16LE text at the signature offset equals kSignature exactly.
  bool HasSignature() const;
  // Writes the signature as UTF-16LE (for the packer and for tests).
  void SetSignature();
};

// Reads the last kSize bytes of file into trailer (zeros when the file is shorter);
// true when they carry the signature.
[[nodiscard]] bool ReadOneClickTrailer(const platform::File& file, OneClickTrailer* trailer);
// True when the running program is a one-click build (its own executable carries
// the trailer): it brings its firmware and needs no file chosen.
bool ProgramIsOneClick();

}  // namespace kivo
