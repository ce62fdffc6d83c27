#include "session/DownloadSession.h"
#include "session/Protocol.h"
#include "session/SocketDevice.h"
#include "session/WindowMessages.h"

namespace kivo {

std::int32_t DownloadSession::SendRequest(std::int32_t id, std::int32_t sub,
                                          const std::int32_t* data, int n, bool wantAck) {
  unsigned char packet[protocol::kRequestSize];
  protocol::BuildRequest(packet, id, sub, data, n < 0 ? 0 : static_cast<std::size_t>(n));
  if (!Device().TimedSend(packet, sizeof packet)) {
    ReportStatus(UM_LOG, "RQT Write Fail", 0, 0);
    return protocol::kFailureValue;
  }
  if (!wantAck) return 0;

  unsigned char ack[protocol::kAckSize] = {};
  if (!Device().TimedReceive(ack, sizeof ack, nullptr)) {
    ReportStatus(UM_LOG, "RQT Read Fail", 0, 0);
    return protocol::kFailureValue;
  }
  const std::int32_t ackId = protocol::GetLe32(ack);
  const std::int32_t ackValue = protocol::GetLe32(ack + 4);
  if (ackId != protocol::kAckRejected && ackId == id) return ackValue;

  if (ackId == protocol::kAckRejected && sub == 3) ReportDeviceError(ackValue);
  // A rejection is reported under the transfer request's id, whatever was asked.
  const std::int32_t shownId = ackId == protocol::kAckRejected ? protocol::RQT_XMIT : id;
  ReportStatus(UM_DOWNLOAD_FAIL, "Rqt ID: %d Fail. (Res: 0x%08X)", 99, 0, shownId,
               static_cast<unsigned>(ackId));
  ReportStatus(UM_LOG, "RQT undefined Ack", 0, 0);
  return protocol::kFailureValue;
}

}  // namespace kivo
