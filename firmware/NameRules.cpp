/*
 * Classifies role files by suffix and compares names with ASCII case folding. AsciiUpper folds
 * only a-z, so any other byte must match exactly; the suffix test builds on the equality test, and
 * both classifiers build on the suffix test.
 */
#include "firmware/NameRules.h"

namespace kivo {
namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

bool HasSuffixIgnoringCase(std::string_view name, std::string_view suffix) {
  // Testing the length first keeps name.size() - suffix.size() from wrapping below zero.
  return name.size() >= suffix.size() &&
         EqualsIgnoringCase(name.substr(name.size() - suffix.size()), suffix);
}

RoleFileKind RoleFileKindOf(std::string_view path) {
  struct Rule {
    const char* suffix;
    RoleFileKind kind;
  };
  // Rules are tried in order and the first match wins: "fw.tar.md5" ends in MD5, so it is
  // kMd5Package.
  constexpr Rule kRules[] = {
      {"TAR", RoleFileKind::kTar},
      {"BIN", RoleFileKind::kRawBinary},
      {"MD5", RoleFileKind::kMd5Package},
      {"SMD", RoleFileKind::kSmd},
  };
  for (const Rule& r : kRules) {
    if (HasSuffixIgnoringCase(path, r.suffix)) return r.kind;
  }
  return RoleFileKind::kUnsupported;
}

bool Md5PackageHoldsTar(std::string_view path) {
  // Only the last dot is cut: "fw.tar.md5" becomes "fw.tar", which ends in TAR.
  const std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) path = path.substr(0, dot);
  return HasSuffixIgnoringCase(path, "TAR");
}

}  // namespace kivo
