// The first step of a download run: for every selected role, pick the reader that
// fits the chosen file (or, in one-click mode, the embedded file) and list its
// images. Runs on the session's worker thread before the device is contacted.
#include <string_view>

#include "firmware/NameRules.h"
#include "firmware/OneClickDirectory.h"
#include "res/StringTable.h"
#include "session/DownloadSession.h"
#include "session/WindowMessages.h"

namespace kivo {
namespace {

using Reader = bool (DownloadSession::*)(const std::string&,
                                         std::vector<std::unique_ptr<ImageEntry>>&, int);

// The index a ".md5" file is read with: -1 for a tar package ("name.tar.md5"),
// the role for a single image with MD5 trailer. Only the three characters before
// the last dot count.
int Md5Index(std::string_view path, int role) {
  const std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) path = path.substr(0, dot);
  return HasSuffixIgnoringCase(path, "TAR") ? -1 : role;
}

struct SuffixRule {
  const char* suffix;
  Reader reader;
  int (*index)(std::string_view path, int role);
};

// Only the last three characters of the path decide, whether or not a dot
// comes before them.
constexpr SuffixRule kSuffixRules[] = {
    {"TAR", &DownloadSession::ListTarPackage, [](std::string_view, int) { return -1; }},
    {"BIN", &DownloadSession::ListRawBinary, [](std::string_view, int) { return -1; }},
    {"MD5", &DownloadSession::ListMd5Package, &Md5Index},
    {"SMD", &DownloadSession::ListSmdImage,
     [](std::string_view, int role) { return role == ROLE_CP ? 2 : 1; }},
};

struct KindRule {
  std::int16_t kind;
  Reader reader;
};

constexpr KindRule kKindRules[] = {
    {ONECLICK_TAR, &DownloadSession::ListTarPackage},
    {ONECLICK_RAW_BINARY, &DownloadSession::ListRawBinary},
    {ONECLICK_MD5_PACKAGE, &DownloadSession::ListMd5Package},
};

}  // namespace

bool DownloadSession::FileAnalysis() {
  ReportStatus(UM_LOG, "File analysis..", 0, 0);
  return m_bOneClick ? ListOneClickImages() : ListSelectedFiles();
}

bool DownloadSession::ListSelectedFiles() {
  for (int role = 0; role < kRoleCount; ++role) {
    if (!m_settings.RoleSelected[role]) continue;
    const std::string& path = m_settings.RolePath[role];
    const SuffixRule* rule = nullptr;
    for (const SuffixRule& r : kSuffixRules) {
      if (HasSuffixIgnoringCase(path, r.suffix)) rule = &r;
    }
    // Any other kind of file ends the run without a report of its own.
    if (!rule) return false;
    if (!(this->*rule->reader)(path, m_images[role], rule->index(path, role))) return false;
  }
  return true;
}

bool DownloadSession::ListOneClickImages() {
  for (int role = 0; role < kRoleCount; ++role) {
    const OneClickImage image = ReadDirectoryEntry(m_trailer, role);
    if (image.length == 0) continue;
    const KindRule* rule = nullptr;
    for (const KindRule& r : kKindRules) {
      if (r.kind == image.kind) rule = &r;
    }
    if (!rule) {
      // A kind the packer never writes: the executable is damaged, and skipping
      // the image would flash a phone without it.
      ReportStatus(UM_LOG, "One-click image %d has an unknown kind %d", 0, 0, role, image.kind);
      ReportStatus(UM_DOWNLOAD_FAIL, "%s", 1, 0, kNotSupportedText);
      return false;
    }
    if (!(this->*rule->reader)(m_szExePath, m_images[role], role)) return false;
  }
  return true;
}

}  // namespace kivo
