// The SMD download for the application side: the container carries its own layout,
// so the device asks for the bytes it wants, in order, and the station streams the
// image from its start without acknowledgements or seeks. The device must ask for
// exactly the image: a request past its end, or an end before it, fails the role.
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
  // A role without a listed image has nothing to stream from. The stream carries
  // one image: the rest of a package listed for another role would never be sent.
  if (list.size() != 1) {
    if (!list.empty()) {
      ReportStatus(UM_LOG, "SMD download refused: the role lists %zu images, not one.", 0, 0,
                   list.size());
    }
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
    return false;
  }
  // The device asks for the image's bytes and nothing else: a file may carry more
  // after them (the MD5 trailer of a single image), which is no container data.
  const ImageEntry& image = *list.front();
  source.position = image.dataOffset;
  const std::uint64_t end = image.dataOffset + image.dataSize;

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
    const std::uint64_t left = end - source.position;
    if (request.kind == SmdRequest::kDone) {
      // A device that stops asking before the end has not received the image.
      if (left == 0) break;
      ReportStatus(UM_LOG, "SMD download failed: the device ended it with %llu of %llu bytes sent.",
                   0, 0, static_cast<unsigned long long>(image.dataSize - left),
                   static_cast<unsigned long long>(image.dataSize));
      ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
      return false;
    }
    if (request.kind == SmdRequest::kRefused) {
      ReportStatus(UM_LOG, "SMD size request %d refused.", 0, 0, GetLe32(word));
      ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
      return false;
    }
    if (request.count > left) {
      ReportStatus(UM_LOG, "SMD size request %u refused: %llu bytes of the image are left.", 0, 0,
                   request.count, static_cast<unsigned long long>(left));
      ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
      return false;
    }
    remaining = request.count;
    while (remaining != 0) {
      const std::uint32_t piece = SmdPieceSize(remaining, end - source.position);
      if (!SendFromSource(source, piece)) {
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
