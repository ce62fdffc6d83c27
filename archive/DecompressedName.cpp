/*
 * Derives the decompressed path by case-insensitive suffix match: ".gz" is dropped, ".tgz" becomes
 * ".tar", any other name gives nullopt.
 */
#include "archive/DecompressedName.h"

#include <strings.h>

namespace kivo {
namespace {

// len must equal strlen(suffix); the size check keeps the compared tail inside text.
bool EndsWithIgnoringCase(const std::string& text, const char* suffix, std::size_t len) {
  return text.size() >= len && ::strcasecmp(text.c_str() + text.size() - len, suffix) == 0;
}

}  // namespace

std::optional<std::string> DecompressedName(const std::string& path) {
  if (EndsWithIgnoringCase(path, ".gz", 3)) return path.substr(0, path.size() - 3);
  // For example, "fw.TGZ" becomes "fw.tar".
  if (EndsWithIgnoringCase(path, ".tgz", 4)) return path.substr(0, path.size() - 4) + ".tar";
  return std::nullopt;
}

}  // namespace kivo
