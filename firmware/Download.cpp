// The download step: every selected role's file, in role order, through the
// transfer routine that suits it; and the ordinary image transfer, which cuts each
// mapped image into announced blocks of packets and closes every block with the
// words that tell the device where it belongs.
#include <thread>

#include "firmware/RunningTransfers.h"
#include "firmware/TransferUnits.h"
#include "res/StringTable.h"
#include "session/DownloadSession.h"
#include "session/Protocol.h"
#include "session/SocketDevice.h"
#include "session/WindowMessages.h"

namespace kivo {

using namespace protocol;

namespace {

// Reported as the Line value when a role's file cannot be opened.
constexpr int kOpenFailurePlace = 2409;
// Word count of the XMIT_COMPLETE payload that closes each image block.
constexpr int kImageCompletionWords = 9;

// Low and High split a 64-bit count into two signed 32-bit halves for ReportStatus; 0x100000010
// gives Low 16 and High 1.
std::int32_t Low(std::uint64_t v) { return static_cast<std::int32_t>(v); }
std::int32_t High(std::uint64_t v) { return static_cast<std::int32_t>(v >> 32); }

}  // namespace

// Sends roles in index order and stops at the first failed role, so no later role is sent;
// one-click mode reads every image from the executable instead of opening each selected role's
// file.
bool DownloadSession::Download() {
  const RunningTransfers counted;
  ReportStatus(UM_DOWNLOAD_START, "Firmware update start..", Low(m_nTotalBytes),
               High(m_nTotalBytes));
  ReportStatus(UM_LOG, "SingleDownload.", 0, 0);
  // Refused, the packets only leave in more pieces: nothing to report.
  if (m_pDevice) (void)Device().ReserveSendBuffer(m_nPacketSize);

  if (m_bOneClick) {
    // The images live in the executable, which stays open for the whole run.
    for (int k = 0; k < kRoleCount; ++k) {
      const std::size_t entry = OneClickTrailer::kDirectoryOffsets[static_cast<std::size_t>(k)];
      // A role whose directory entry has a zero word four bytes in is skipped.
      if (m_trailer.Word(entry + 4) == 0) continue;
      Source source{m_exeFile, 0};
      const bool ok = k == ROLE_CP ? DownloadCpImages(source, m_images[k])
                                   : DownloadImageList(source, m_images[k]);
      if (!ok) return false;
    }
    return true;
  }

  for (int k = 0; k < kRoleCount; ++k) {
    if (!m_settings.RoleSelected[static_cast<std::size_t>(k)]) continue;
    platform::File file;
    if (!file.OpenRead(m_settings.RolePath[static_cast<std::size_t>(k)])) {
      ReportStatus(UM_DOWNLOAD_FAIL, "%s (Line: %d)", 1, 0, LoadString(IDS_CANT_OPEN_FILE),
                   kOpenFailurePlace);
      return false;
    }
    Source source{file, 0};
    bool ok;
    // The CP role has its own routines; m_bSmdCpImage picks the SMD one for it, while m_bSmdImage
    // decides for every other role.
    if (k == ROLE_CP) {
      ok = m_bSmdCpImage ? DownloadSmdPhone(source, m_images[k])
                         : DownloadCpImages(source, m_images[k]);
    } else {
      ok = m_bSmdImage ? DownloadSmd(source, m_images[k])
                       : DownloadImageList(source, m_images[k]);
    }
    if (!ok) return false;
  }
  return true;
}

bool DownloadSession::DownloadImageList(Source& source,
                                        std::vector<std::unique_ptr<ImageEntry>>& list) {
  for (const auto& image : list) {
    source.position = image->dataOffset;
    // Largest block for this image; zero marks a type with no transfer unit.
    const std::uint32_t unit = transfer::TransferUnit(*image);
    ReportStatus(UM_LOG, "%s", 0, 0, image->fileName);
    if (image->partitionId == kFailureValue) {
      ReportStatus(UM_DOWNLOAD_FAIL, "%s", 0, 0, kNotSupportedText);
      return false;
    }
    // A partition whose type has no transfer unit cannot be written in blocks.
    if (unit == 0) {
      ReportStatus(UM_LOG, "No transfer unit for device type %d (block size %d).", 0, 0,
                   image->deviceType, image->blockSize);
      ReportStatus(UM_DOWNLOAD_FAIL, "%s", 0, 0, kNotSupportedText);
      return false;
    }
    const char* text = image->partitionName;
    std::this_thread::yield();  // let the other devices' workers run

    std::uint64_t sent = 0;
    // Example: 10 MiB of data with a 4 MiB unit goes as blocks of 4, 4 and 2 MiB; a dataSize of 0
    // sends no block at all.
    while (sent < image->dataSize) {
      const std::uint64_t left = image->dataSize - sent;
      const std::uint32_t block = left < unit ? static_cast<std::uint32_t>(left) : unit;
      if (!SendBlock(source, block, text, true)) return false;
      sent += block;
      // The sixth word is 1 only on the block that ends the image, so the device can tell the last
      // block from the others.
      const std::int32_t words[kImageCompletionWords] = {
          0,
          static_cast<std::int32_t>(block),
          image->binaryType,
          image->deviceType,
          image->partitionId,
          sent == image->dataSize ? 1 : 0,
          m_settings.PhoneEFSClear,
          m_settings.PhoneBootUpdate,
          0,  // reserved; always 0 (see docs/PROTOCOL.md)
      };
      if (!CompleteBlock(words, kImageCompletionWords)) {
        ReportStatus(UM_LOG, "RQT RQT_XMIT_DATA_COMPLETE", 0, 0);
        ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
        return false;
      }
    }
  }
  return true;
}

// Announces the block with XMIT_DOWNLOAD, then XMIT_START with its size, then sends the data;
// CompleteBlock closes it later. logRequests only adds a log line naming the failed step; the
// failure status goes out either way, code 2 for a refused request and 3 for failed data.
bool DownloadSession::SendBlock(Source& source, std::uint32_t blockBytes, const char* text,
                                bool logRequests) {
  if (SendRequest(RQT_XMIT, XMIT_DOWNLOAD, nullptr, 0, true) == kFailureValue) {
    if (logRequests) ReportStatus(UM_LOG, "RQT RQT_XMIT_DATA_DOWNLOAD", 0, 0);
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
    return false;
  }
  // The size announced is what transfer::AnnouncedSize makes of the byte count and the packet
  // size's shift, not the raw byte count.
  const std::int32_t announced = static_cast<std::int32_t>(
      transfer::AnnouncedSize(blockBytes, transfer::PacketShift(m_nPacketSize)));
  if (SendRequest(RQT_XMIT, XMIT_START, &announced, 1, true) == kFailureValue) {
    if (logRequests) ReportStatus(UM_LOG, "RQT RQT_XMIT_DATA_START", 0, 0);
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
    return false;
  }
  if (!XmitData(source, blockBytes, text)) {
    if (logRequests) ReportStatus(UM_LOG, "XmitData", 0, 0);
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 3, 0, LoadString(IDS_WRITE_FAILED));
    return false;
  }
  // Reported once per session, after the first block's data has gone out, with the same total
  // split as at the step's start.
  if (!m_bWriteStartReported) {
    m_bWriteStartReported = true;
    ReportStatus(UM_DOWNLOAD_START, "NAND Write Start!! ", Low(m_nTotalBytes),
                 High(m_nTotalBytes));
  }
  return true;
}

// True unless the request returns kFailureValue.
bool DownloadSession::CompleteBlock(const std::int32_t* words, int n) {
  return SendRequest(RQT_XMIT, XMIT_COMPLETE, words, n, true) != kFailureValue;
}

}  // namespace kivo
