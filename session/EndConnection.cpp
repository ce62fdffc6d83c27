// The last step of every run: close the protocol session, reboot on request,
// wait the reset time and only then report the device as passed.
#include "platform/Clock.h"
#include "res/StringTable.h"
#include "session/DownloadSession.h"
#include "session/Protocol.h"
#include "session/SocketDevice.h"
#include "session/WindowMessages.h"

namespace kivo {

using namespace protocol;

bool DownloadSession::EndConnection() {
  if (m_settings.RtnForSprint) {
    ReportStatus(UM_LOG, "RTN for Sprint", 0, 0);
    if (SendRequest(RQT_INIT, INIT_RTN_SPRINT, nullptr, 0, true) == kFailureValue) {
      ReportStatus(UM_DOWNLOAD_FAIL, "%s", 13, 0, LoadString(IDS_WRITE_FAILED));
      return false;
    }
  }
  ReportStatus(UM_LOG, "RQT_CLOSE !!", 0, 0);
  if (SendRequest(RQT_CLOSE, CLOSE_SESSION, nullptr, 0, true) == kFailureValue) {
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
    return false;
  }
  ReportStatus(UM_LOG, "RES OK !!", 0, 0);
  ReportStatus(UM_SLOT_STATE, nullptr, kSlotReset, 0);
  if (m_settings.AutoReboot) {
    // Every byte went out and the session is closed: a refusal does not fail the run.
    (void)SendOptionalRequest(RQT_CLOSE, CLOSE_REBOOT, nullptr, 0, "the reboot");
  }
  CloseSocket();
  const int wait = m_nResetWaitSec < 0 ? 0 : m_nResetWaitSec;
  platform::SleepMs(static_cast<std::uint32_t>(wait) * 1000u);
  ReportStatus(UM_DOWNLOAD_PASS, "Completed..", 0, 0);
  return true;
}

}  // namespace kivo
