// Name tests shared by the package readers, the file analysis step, the readiness
// check of the front ends and the one-click packer: ASCII suffixes and names
// compared ignoring case. Pure functions.
#pragma once

#include <string_view>

namespace kivo {

// A member of a tar package that the device counts in the total but is never sent.
constexpr const char* kUfsHeaderName = "UFS_Header.bin";

// True when name ends in suffix, ASCII letters compared ignoring case.
bool HasSuffixIgnoringCase(std::string_view name, std::string_view suffix);
// True when a equals b, ASCII letters compared ignoring case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The kinds of role file the sessions read. Only the last three characters of the
// path decide (ignoring case, whether or not a dot comes before them).
enum class RoleFileKind { kTar, kRawBinary, kMd5Package, kSmd, kUnsupported };
RoleFileKind RoleFileKindOf(std::string_view path);

// For a kMd5Package path: true when it is a tar package with a trailer
// ("name.tar.md5"), false for a single image with a trailer. Only the three
// characters before the last dot count.
bool Md5PackageHoldsTar(std::string_view path);

}  // namespace kivo
