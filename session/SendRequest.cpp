/*
 * Sends one 1024-byte request and reads its 8-byte acknowledgement. Exchange does the wire work
 * and classifies the answer. SendRequest turns that answer into the acknowledged value or
 * kFailureValue, for steps that must stop on failure. SendOptionalRequest turns it into true or
 * false plus a log line, for requests the run can go on without.
 */
#include "session/DownloadSession.h"
#include "session/Protocol.h"
#include "session/SocketDevice.h"
#include "session/WindowMessages.h"

namespace kivo {

DownloadSession::Answer DownloadSession::Exchange(std::int32_t id, std::int32_t sub,
                                                  const std::int32_t* data, int n, bool wantAck) {
  unsigned char packet[protocol::kRequestSize];
  // A negative count sends no data words, and BuildRequest itself caps the count at nine.
  protocol::BuildRequest(packet, id, sub, data, n < 0 ? 0 : static_cast<std::size_t>(n));
  if (!Device().TimedSend(packet, sizeof packet)) return {Answer::kWriteFailed, 0, 0};
  if (!wantAck) return {};

  unsigned char ack[protocol::kAckSize] = {};
  if (!Device().TimedReceive(ack, sizeof ack, nullptr)) return {Answer::kReadFailed, 0, 0};
  const std::int32_t ackId = protocol::GetLe32(ack);
  const std::int32_t ackValue = protocol::GetLe32(ack + 4);
  // A request counts as acknowledged only when the device echoes its own id. An answer of -1 or
  // any other id is a refusal.
  if (ackId != protocol::kAckRejected && ackId == id) return {Answer::kAcked, ackId, ackValue};
  return {Answer::kRefused, ackId, ackValue};
}

std::int32_t DownloadSession::SendRequest(std::int32_t id, std::int32_t sub,
                                          const std::int32_t* data, int n, bool wantAck) {
  const Answer answer = Exchange(id, sub, data, n, wantAck);
  switch (answer.kind) {
    case Answer::kAcked:
      return answer.value;
    case Answer::kWriteFailed:
      ReportStatus(UM_LOG, "RQT Write Fail", 0, 0);
      return protocol::kFailureValue;
    case Answer::kReadFailed:
      ReportStatus(UM_LOG, "RQT Read Fail", 0, 0);
      return protocol::kFailureValue;
    case Answer::kRefused:
      break;
  }
  // A rejected request with sub-id 3 carries the device's error code in its value.
  // ReportDeviceError gives the device its failed verdict now, so the caller's own failure report
  // afterwards only reaches the log.
  if (answer.ackId == protocol::kAckRejected && sub == 3) ReportDeviceError(answer.value);
  // A rejection is logged under the transfer request's id, whatever was asked. The
  // step that sent the request reports the failure, so this is a log line only.
  const std::int32_t shownId = answer.ackId == protocol::kAckRejected ? protocol::RQT_XMIT : id;
  // The answer id is printed in hex, so a rejection shows as 0xFFFFFFFF.
  ReportStatus(UM_LOG, "Rqt ID: %d Fail. (Res: 0x%08X)", 0, 0, shownId,
               static_cast<unsigned>(answer.ackId));
  ReportStatus(UM_LOG, "RQT undefined Ack", 0, 0);
  return protocol::kFailureValue;
}

bool DownloadSession::SendOptionalRequest(std::int32_t id, std::int32_t sub,
                                          const std::int32_t* data, int n, const char* what) {
  const Answer answer = Exchange(id, sub, data, n, true);
  // No case here reports a verdict: every outcome is at most a log line. A write or read failure
  // falls through to the shared no-answer line.
  switch (answer.kind) {
    case Answer::kAcked:
      return true;
    case Answer::kWriteFailed:
      ReportStatus(UM_LOG, "RQT Write Fail", 0, 0);
      break;
    case Answer::kReadFailed:
      ReportStatus(UM_LOG, "RQT Read Fail", 0, 0);
      break;
    case Answer::kRefused:
      ReportStatus(UM_LOG,
                   "The device refused %s (request %d/%d, answer %d, %d); the run goes on.", 0,
                   0, what, id, sub, answer.ackId, answer.value);
      return false;
  }
  ReportStatus(UM_LOG, "No answer to %s (request %d/%d); the run goes on.", 0, 0, what, id, sub);
  return false;
}

}  // namespace kivo
