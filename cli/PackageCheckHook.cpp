// The MD5 check of ".md5" packages, with the window's log lines around it, and the
// readiness check of the whole selection.
#include "cli/PrepareFiles.h"

#include "app/RunReadiness.h"
#include "cli/CheckedDigests.h"
#include "firmware/NameRules.h"
#include "platform/Alerts.h"

namespace kivo::cli {
namespace {

std::string FileName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class PackageCheckHook : public CliHook {
 public:
  explicit PackageCheckHook(CheckedDigests* digests) : m_digests(digests) {}
  // Goes through the roles in order and checks only the selected ones whose path ends in md5. The
  // first failure returns at once, with error already set by CheckMd5Package, so later roles go
  // unchecked.
  bool PrepareFiles(RunChoices& choices, std::string* error) override {
    for (int role = 0; role < kRoleCount; ++role) {
      const auto index = static_cast<std::size_t>(role);
      if (!choices.roleSelected[index] || !NamedMd5(choices.rolePath[index])) continue;
      if (!CheckMd5Package(role, choices.rolePath[index], error, m_digests)) return false;
    }
    return true;
  }

 private:
  CheckedDigests* m_digests;
};

class ReadinessHook : public CliHook {
 public:
  explicit ReadinessHook(int packetSize) : m_nPacketSize(packetSize) {}
  bool PrepareFiles(RunChoices& choices, std::string* error) override {
    // A refusal sets error only when the readiness tests false, and the hook's answer is its ok
    // field.
    const Readiness readiness = CheckRunSelection(choices, m_nPacketSize);
    if (!readiness) *error = "the run is refused: " + readiness.reason;
    return readiness.ok;
  }

 private:
  int m_nPacketSize;
};

}  // namespace

bool NamedMd5(const std::string& path) {
  // Matches the bare three-character suffix, so a name with no dot before "md5" counts as well as
  // "x.MD5".
  return HasSuffixIgnoringCase(path, "md5");
}

bool CheckMd5Package(int role, const std::string& path, std::string* error,
                     CheckedDigests* digests) {
  // These lines copy the window's log: three before the check and two after a pass. A failure
  // prints the file name and "End...", then shows a message box before error is set.
  PrintOsmLine("Enter CS for MD5..");
  PrintOsmLine("Check MD5.. Do not unplug the cable..");
  PrintOsmLine("Please wait..");
  if (VerifyAndDigest(path, digests)) {
    PrintOsmLine("Checking MD5 finished Sucessfully..");
    PrintOsmLine("Leave CS..");
    return true;
  }
  PrintOsmLine(FileName(path) + " is invalid.");
  PrintOsmLine("End...");
  platform::ShowMessageBox("md5 error! Binary is invalid", "Kivo Downloader");
  *error = std::string("the ") + RoleName(role) + " package failed its MD5 check";
  return false;
}

std::unique_ptr<CliHook> MakePackageCheckHook(CheckedDigests* digests) {
  return std::make_unique<PackageCheckHook>(digests);
}

std::unique_ptr<CliHook> MakeReadinessHook(int packetSize) {
  return std::make_unique<ReadinessHook>(packetSize);
}

}  // namespace kivo::cli
