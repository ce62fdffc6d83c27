// The CP (modem) role: images in blocks of at most 100 MiB, each announced and
// streamed like an ordinary block but closed with the modem's own completion words.
// Images named modem_qsc6085.bin are written through the application side, which
// then copies them to the modem processor.
#include <strings.h>

#include "firmware/TransferUnits.h"
#include "res/StringTable.h"
#include "session/DownloadSession.h"
#include "session/Protocol.h"
#include "session/WindowMessages.h"

namespace kivo {

using namespace protocol;

namespace {

constexpr const char* kModemViaApName = "modem_qsc6085.bin";

bool IsModemViaAp(const ImageEntry& image) {
  return strcasecmp(image.fileName, kModemViaApName) == 0;
}

}  // namespace

bool DownloadSession::SendModemImage(Source& source, const ImageEntry& image, const char* text,
                                     ModemForm form) {
  source.position = image.dataOffset;
  if (form == ModemForm::kSmdPhone) {
    // The container carries its own layout and is never mapped to a partition.
    ReportStatus(UM_LOG, "modem.smd", 0, 0);
  } else {
    ReportStatus(UM_LOG, "%s", 0, 0, image.fileName);
    if (image.partitionId == kFailureValue) {
      ReportStatus(UM_DOWNLOAD_FAIL, "%s", 0, 0, kNotSupportedText);
      return false;
    }
  }
  std::uint64_t sent = 0;
  while (sent < image.dataSize) {
    const std::uint64_t left = image.dataSize - sent;
    const std::uint32_t block =
        left < transfer::kModemBlock ? static_cast<std::uint32_t>(left) : transfer::kModemBlock;
    if (!SendBlock(source, block, text, false)) return false;
    sent += block;
    const std::int32_t last = sent == image.dataSize ? 1 : 0;
    const std::int32_t efs = m_settings.PhoneEFSClear;
    const std::int32_t boot = m_settings.PhoneBootUpdate;
    const std::int32_t b = static_cast<std::int32_t>(block);
    bool completed = false;
    switch (form) {
      case ModemForm::kCpImage: {
        ReportStatus(UM_LOG, "Transmission Complete.. ", 0, 0);
        ReportStatus(UM_LOG, "Now Writing.. Please wait about 2 minutes", 0, 0);
        const std::int32_t words[7] = {1, b, efs, boot, last, 0, image.partitionId};
        completed = CompleteBlock(words, 7);
        ReportStatus(UM_LOG, "Receive Response from boot-loader", 0, 0);
        break;
      }
      case ModemForm::kSmdPhone: {
        const std::int32_t words[6] = {1, b, efs, boot, last, 1};
        completed = CompleteBlock(words, 6);
        break;
      }
      case ModemForm::kViaAp: {
        ReportStatus(UM_LOG, "Copy modem binary from AP to QSC.", 0, 0);
        ReportStatus(UM_LOG, "Please wait about 3 min.", 0, 0);
        const std::int32_t words[5] = {0, b, efs, boot, -1};
        completed = CompleteBlock(words, 5);
        if (completed) ReportStatus(UM_LOG, "Copy done", 0, 0);
        break;
      }
    }
    // A block the device did not confirm must end in a visible failure, also when
    // the connection broke and the request itself could only log it.
    if (!completed) {
      ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
      return false;
    }
  }
  return true;
}

bool DownloadSession::DownloadCpImages(Source& source,
                                       std::vector<std::unique_ptr<ImageEntry>>& list) {
  for (const auto& image : list) {
    const bool ok = IsModemViaAp(*image)
                        ? DownloadModemViaAp(source, list)
                        : SendModemImage(source, *image, image->fileName, ModemForm::kCpImage);
    if (!ok) return false;
  }
  return true;
}

bool DownloadSession::DownloadModemViaAp(Source& source,
                                         std::vector<std::unique_ptr<ImageEntry>>& list) {
  for (const auto& image : list) {
    if (IsModemViaAp(*image) &&
        !SendModemImage(source, *image, image->fileName, ModemForm::kViaAp)) {
      return false;
    }
  }
  return true;
}

bool DownloadSession::DownloadSmdPhone(Source& source,
                                       std::vector<std::unique_ptr<ImageEntry>>& list) {
  for (const auto& image : list) {
    if (!SendModemImage(source, *image, "SMD PHONE", ModemForm::kSmdPhone)) return false;
  }
  return true;
}

}  // namespace kivo
