// The first step of a download run: for every selected role, pick the reader that
// fits the chosen file (or, in one-click mode, the embedded file) and list its
// images; then make sure the run can go through before the device is contacted (a
// usable packet size, an image in every chosen file, a readable partition table
// when the run re-partitions). Runs on the session's worker thread.
#include <array>
#include <string_view>

#include "firmware/NameRules.h"
#include "firmware/OneClickDirectory.h"
#include "firmware/PitMapping.h"
#include "firmware/PitTable.h"
#include "firmware/TransferUnits.h"
#include "res/StringTable.h"
#include "session/DownloadSession.h"
#include "session/WindowMessages.h"

namespace kivo {
namespace {

using Reader = bool (DownloadSession::*)(const std::string&,
                                         std::vector<std::unique_ptr<ImageEntry>>&, int);

// The numbers that tell, in a failure report, which check of this step failed.
enum AnalysisPlace : int {
  kPlaceFileKind = 1101,
  kPlaceNoImage = 1102,
  kPlaceUnmapped = 1103,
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
  // Every packet of the run has this size: a size the transfer cannot use would
  // fail only after the device had been initialised (and maybe erased).
  if (!transfer::IsUsablePacketSize(m_nConfiguredPacketSize)) {
    ReportStatus(UM_LOG, "Packet size %u is not a power of two from 1 to %u.", 0, 0,
                 m_nConfiguredPacketSize, transfer::kMaxPacketSize);
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 3, 0, kBadPacketSizeText);
    return false;
  }
  if (!(m_bOneClick ? ListOneClickImages() : ListSelectedFiles())) return false;
  if (!m_settings.RePartition) return true;
  // The table is read again when it is written; reading it here refuses a broken
  // one before the device has been touched.
  std::vector<unsigned char> table;
  return LoadPartitionTable(&table) && TableHoldsEveryImage(table);
}

bool DownloadSession::TableHoldsEveryImage(const std::vector<unsigned char>& table) {
  // SMD containers carry their own layout: nothing is mapped in such a run.
  if (m_bSmdImage) return true;
  PitTable view;
  if (!view.Parse(table.data(), table.size())) return false;  // LoadPartitionTable parsed it
  std::array<const std::vector<std::unique_ptr<ImageEntry>>*, kRoleCount> lists{};
  for (std::size_t role = 0; role < lists.size(); ++role) lists[role] = &m_images[role];
  if (m_bSmdCpImage) lists[ROLE_CP] = nullptr;  // the modem container is not mapped
  std::size_t role = 0;
  const std::string missing = FirstImageWithoutPartition(view, lists, &role);
  if (missing.empty()) return true;
  // The device re-partitions from this table and then maps the images by it: the
  // image would fail only after the device had been re-partitioned.
  ReportStatus(UM_LOG, "The partition table to be written has no partition for the %s image %s", 0,
               0, RoleName(static_cast<int>(role)), missing.c_str());
  ReportStatus(UM_DOWNLOAD_FAIL, "%s (Line: %d)", 1, 0, kNotSupportedText, kPlaceUnmapped);
  return false;
}

bool DownloadSession::ListSelectedFiles() {
  for (int role = 0; role < kRoleCount; ++role) {
    if (!m_settings.RoleSelected[role]) continue;
    const std::string& path = m_settings.RolePath[role];
    bool listed = false;
    switch (RoleFileKindOf(path)) {
      case RoleFileKind::kTar:
        listed = ListTarPackage(path, m_images[role], -1);
        break;
      case RoleFileKind::kRawBinary:
        listed = ListRawBinary(path, m_images[role], -1);
        break;
      case RoleFileKind::kMd5Package:
        listed = ListMd5Package(path, m_images[role], Md5PackageHoldsTar(path) ? -1 : role);
        break;
      case RoleFileKind::kSmd:
        listed = ListSmdImage(path, m_images[role], role == ROLE_CP ? 2 : 1);
        break;
      case RoleFileKind::kUnsupported:
        ReportUnsupportedFile(kPlaceFileKind, std::string("The ") + RoleName(role) + " file " +
                                                  path + " is not a tar, bin, md5 or smd file");
        return false;
    }
    if (!listed) return false;
    // A package whose walk ends at once (a zero-filled file, an empty archive) or
    // whose images hold no byte (an empty file) would pass without writing anything.
    std::uint64_t bytes = 0;
    for (const auto& image : m_images[role]) bytes += image->dataSize;
    if (bytes == 0) {
      ReportStatus(UM_LOG, "The %s file %s lists no image", 0, 0, RoleName(role), path.c_str());
      ReportStatus(UM_DOWNLOAD_FAIL, "%s (Line: %d)", 1, 0, kNoImageText, kPlaceNoImage);
      return false;
    }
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
