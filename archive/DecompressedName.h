// The name a compressed firmware file is decompressed to, next to itself: a name
// ending in ".gz" loses it, one ending in ".tgz" gets ".tar" in its place (suffixes
// compared ignoring case). No state; any thread.
#pragma once

#include <optional>
#include <string>

namespace kivo {

// nullopt when the path has neither suffix (the file needs no decompression).
[[nodiscard]] std::optional<std::string> DecompressedName(const std::string& path);

}  // namespace kivo
