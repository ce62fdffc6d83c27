// The SMD download for the application side: the container carries its own layout,
// so the device asks for the bytes it wants, in order, and the station streams the
// file from the container's start without acknowledgements or seeks.
#include "firmware/SmdRequest.h"
#include "res/StringTable.h"
#include "session/DownloadSession.h"
#include "session/Protocol.h"
#include "session/SocketDevice.h"
#include "session/WindowMessages.h"

namespace kivo {

using namespace protocol;

bool DownloadSession::DownloadSmd(Source& source, std::vector<std::unique_ptr<ImageEntry>>& list) {
  ReportStatus(UM_LOG, "SMDDownload..", 0, 0);
  // A role without a listed image has nothing to stream from.
  if (list.empty()) {
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
    return false;
  }
  source.position = list.front()->dataOffset;

  if (SendRequest(RQT_XMIT, XMIT_SMD_BEGIN, nullptr, 0, true) == kFailureValue ||
      SendRequest(RQT_XMIT, XMIT_START, nullptr, 0, false) == kFailureValue) {
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
    return false;
  }

  std::uint32_t remaining = 0;  // of the request being served; reported on failure
  for (;;) {
    unsigned char word[kSmdRequestSize];
    if (!Device().TimedReceive(word, sizeof word, nullptr)) {
      ReportStatus(UM_DOWNLOAD_FAIL, "Fail... dwRqtSize %d ", 0, 0,
                   static_cast<std::int32_t>(remaining));
      return false;
    }
    const SmdRequest request = DecodeSmdRequest(word);
    if (request.kind == SmdRequest::kDone) break;
    if (request.kind == SmdRequest::kRefused) {
      ReportStatus(UM_LOG, "SMD size request %d refused.", 0, 0, GetLe32(word));
      ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
      return false;
    }
    remaining = request.count;
    while (remaining != 0) {
      const std::int64_t size = source.file.Size();
      const std::uint64_t left =
          size > 0 && static_cast<std::uint64_t>(size) > source.position
              ? static_cast<std::uint64_t>(size) - source.position
              : 0;
      const std::uint32_t piece = SmdPieceSize(remaining, left);
      // Nothing left in the file fails like a send of nothing would.
      if (piece == 0 || !Device().TimedSendFile(source.file.Descriptor(), source.position, piece)) {
        ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
        return false;
      }
      source.position += piece;
      remaining -= piece;
      m_nBytesSent += piece;
      ReportStatus(UM_DOWNLOAD_PROGRESS, "SMD", static_cast<std::int32_t>(m_nBytesSent),
                   static_cast<std::int32_t>(m_nBytesSent >> 32));
    }
  }

  ReportStatus(UM_LOG, "SMD Download Done.", 0, 0);
  if (!CompleteBlock(nullptr, 0)) {
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
    return false;
  }
  return true;
}

}  // namespace kivo
