// The firmware steps of a normal run until the package readers and the transfer
// land: each fails the device's run with a clear report, so that no device is ever
// reported as written.
#include "session/DownloadSession.h"
#include "session/WindowMessages.h"

namespace kivo {
namespace {
constexpr const char* kNotBuilt = "Firmware download is not available in this build.";
}

bool DownloadSession::SetPIT() {
  ReportStatus(UM_DOWNLOAD_FAIL, "%s", 0, 0, kNotBuilt);
  return false;
}
bool DownloadSession::GetPIT() {
  ReportStatus(UM_DOWNLOAD_FAIL, "%s", 0, 0, kNotBuilt);
  return false;
}
bool DownloadSession::Download() {
  ReportStatus(UM_DOWNLOAD_FAIL, "%s", 0, 0, kNotBuilt);
  return false;
}

}  // namespace kivo
