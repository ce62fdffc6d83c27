// The first two steps of every run: the handshake and the protocol's opening.
#include <cstdio>
#include <cstring>
#include <string>

#include "res/StringTable.h"
#include "session/DownloadSession.h"
#include "session/Protocol.h"
#include "session/SocketDevice.h"
#include "session/WindowMessages.h"

namespace kivo {

using namespace protocol;

namespace {

// The answer's bytes as text: printable ASCII as it is, anything else as \xNN.
std::string HandshakeText(const char* bytes, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text;
}

}  // namespace

bool DownloadSession::SetupConnection() {
  ReportStatus(UM_LOG, "SetupConnection..", 0, 0);
  if (!Device().TimedSend(kHandshakeHost, sizeof kHandshakeHost)) {
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
    return false;
  }
  char answer[sizeof kHandshakeDevice + 1] = {};
  if (!Device().TimedReceive(answer, sizeof kHandshakeDevice, nullptr)) {
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
    return false;
  }
  if (std::strcmp(answer, "VEKA") == 0) return true;
  // Anything else is not a boot loader in download mode: nothing is sent to it.
  ReportStatus(UM_DOWNLOAD_FAIL, "Wrong handshake: the device answered \"%s\", not \"VEKA\".", 2,
               0, HandshakeText(answer, sizeof kHandshakeDevice).c_str());
  return false;
}

bool DownloadSession::Initialzation() {
  ReportStatus(UM_LOG, "Initialzation..", 0, 0);
  m_nProtocolVersion = kHostProtocolVersion;
  const std::int32_t open[3] = {m_nProtocolVersion, 0, m_nSlot};
  const std::int32_t reply = SendRequest(RQT_INIT, INIT_OPEN, open, 3, true);
  if (reply == kFailureValue) {
    // A device that did not open the session has no version to go on with: writing
    // into it anyway could leave it half-written, so the run ends here.
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
    return false;
  }
  const std::int32_t deviceVersion =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(reply) >> 16);
  m_nProtocolVersion = deviceVersion;
  m_nPacketSize = m_nConfiguredPacketSize;

  if (deviceVersion >= 2) {
    const std::int32_t size = static_cast<std::int32_t>(m_nPacketSize);
    // Only logged when refused: the device keeps its own packet size.
    (void)SendOptionalRequest(RQT_INIT, INIT_PACKET_SIZE, &size, 1, "the packet size");
  }

  int wait = m_settings.FResetTime ? m_settings.FactoryResetTime : 1;
  m_nResetWaitSec = wait < 0 ? 0 : wait;

  if (!m_settings.DeviceInfo) {
    // The device rebuilds the total as second word * 0xFFFFFFFF + first word.
    constexpr std::uint64_t kDivisor = 4294967295u;
    const std::int32_t total[2] = {
        static_cast<std::int32_t>(static_cast<std::uint32_t>(m_nTotalBytes % kDivisor)),
        static_cast<std::int32_t>(static_cast<std::uint32_t>(m_nTotalBytes / kDivisor))};
    // Only logged when refused: the total only feeds the device's own progress.
    (void)SendOptionalRequest(RQT_INIT, INIT_TOTAL_SIZE, total, 2, "the total size");
  }

  if (m_settings.FlashLock) {
    ReportStatus(UM_LOG, "Send lock information..", 0, 0);
    const std::int32_t one = 1;
    if (SendRequest(RQT_INIT, INIT_LOCK, &one, 1, true) == kFailureValue) {
      ReportStatus(UM_DOWNLOAD_FAIL, "%s", 8, 0, LoadString(IDS_LOCK_FAILED));
      return false;
    }
  }
  if (m_settings.NandErase) {
    ReportStatus(UM_LOG, "Erase...", 0, 0);
    if (SendRequest(RQT_INIT, INIT_ERASE, nullptr, 0, true) == kFailureValue) {
      ReportStatus(UM_DOWNLOAD_FAIL, "%s", 9, 0, LoadString(IDS_WRITE_FAILED));
      return false;
    }
  }
  if (m_settings.TFlash) {
    ReportStatus(UM_LOG, "T Flash...", 0, 0);
    if (SendRequest(RQT_INIT, INIT_TFLASH, nullptr, 0, true) == kFailureValue) {
      ReportStatus(UM_DOWNLOAD_FAIL, "%s", 10, 0, LoadString(IDS_WRITE_FAILED));
      return false;
    }
  }
  return true;
}

}  // namespace kivo
