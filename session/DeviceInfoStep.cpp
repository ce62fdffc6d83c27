// The device-information step: fetch the information block in 500-byte pieces
// and log the model name and serial number it holds.
#include <memory>

#include "res/StringTable.h"
#include "session/DeviceInfoBlock.h"
#include "session/DownloadSession.h"
#include "session/Protocol.h"
#include "session/SocketDevice.h"
#include "session/WindowMessages.h"

namespace kivo {

using namespace protocol;

bool DownloadSession::GetDeviceInfo() {
  // Returning true lets the device-info run go on to EndConnection.
  if (m_nProtocolVersion < 3) return true;  // older boot loaders have no block
  ReportStatus(UM_LOG, "Get Device Info.", 0, 0);

  // The ack value is the block length the device announces, and it is checked before any buffer is
  // allocated.
  const std::int32_t size = SendRequest(RQT_DEVINFO, DEVINFO_SIZE, nullptr, 0, true);
  if (!IsAcceptableInfoSize(size)) {
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 12, 0, LoadString(IDS_DEVICEINFO_FAILED));
    return false;
  }
  // make_unique value-initializes the array, so the buffer starts zeroed.
  auto block = std::make_unique<unsigned char[]>(static_cast<std::size_t>(size) + 1);
  // Example: size 1500 gives three pieces, received at offsets 0, 500 and 1000. Size 0 gives none
  // and goes straight to the end request.
  const std::int32_t pieces = size / static_cast<std::int32_t>(kInfoPieceSize);
  for (std::int32_t i = 0; i < pieces; ++i) {
    // Each piece request carries its index i as its one data word. A failed request or a failed
    // receive ends the step with the write-failure text.
    if (SendRequest(RQT_DEVINFO, DEVINFO_BLOCK, &i, 1, false) == kFailureValue ||
        !Device().TimedReceive(block.get() + kInfoPieceSize * static_cast<std::size_t>(i),
                               kInfoPieceSize, nullptr)) {
      ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
      return false;
    }
  }
  // The end request is sent even for an empty block, so the exchange is closed before any parsing.
  if (SendRequest(RQT_DEVINFO, DEVINFO_END, nullptr, 0, true) == kFailureValue) {
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
    return false;
  }
  // A block with a wrong magic has been logged; the run needs no model or serial.
  if (size > 0) (void)ParseDeviceInfo(block.get(), static_cast<std::size_t>(size));
  return true;
}

bool DownloadSession::ParseDeviceInfo(const unsigned char* block, std::size_t size) {
  // Each parsed line becomes a UM_LOG report. The %.*s form prints each view by its length,
  // because a text at the block's end may have no terminator.
  return ParseDeviceInfoBlock(block, size, [this](const DeviceInfoLine& line) {
    switch (line.kind) {
      case DeviceInfoLine::kBadMagic:
        ReportStatus(UM_LOG, "Invalid Data : %08X", 0, 0, line.word);
        break;
      case DeviceInfoLine::kModel:
        ReportStatus(UM_LOG, "MODEL NAME : %.*s", 0, 0, static_cast<int>(line.text.size()),
                     line.text.data());
        break;
      case DeviceInfoLine::kSerial:
        ReportStatus(UM_LOG, "SERIAL : %.*s", 0, 0, static_cast<int>(line.text.size()),
                     line.text.data());
        break;
      case DeviceInfoLine::kUnknownType:
        ReportStatus(UM_LOG, "NOT SUPPORT DATA type : %X", 0, 0, line.word);
        break;
    }
  });
}

}  // namespace kivo
