// The packet stream of one block: every packet is exactly the session's packet size
// and is answered by 8 bytes from the device. Full packets go from the file to the
// socket without passing through a buffer of ours (sendfile, or a mapped view of
// the file); only the last packet of a block, padded with zeros, does, so a device
// costs one packet buffer at most.
#include <vector>

#include "firmware/RunningTransfers.h"
#include "firmware/TransferUnits.h"
#include "session/DownloadSession.h"
#include "session/Protocol.h"
#include "session/SocketDevice.h"
#include "session/WindowMessages.h"

namespace kivo {

bool DownloadSession::SendFromSource(Source& source, std::uint32_t length) {
  const int fd = source.file.Descriptor();
  if (transfer::SendsFromMapping(length, RunningTransfers::Count())) {
    // A view the system refuses leaves the piece to sendfile.
    if (const unsigned char* bytes = source.view.Bytes(fd, source.position, length, transfer::kMappedSpan)) {
      return Device().TimedSend(bytes, length);
    }
  }
  return Device().TimedSendFile(fd, source.position, length);
}

bool DownloadSession::ReceivePacketAck() {
  // The two words of the answer carry nothing the station acts on.
  unsigned char ack[protocol::kAckSize];
  if (!Device().TimedReceive(ack, sizeof ack, nullptr)) {
    Device().Close();
    ReportStatus(UM_LOG, "__XmitData_Read", 0, 0);
    return false;
  }
  return true;
}

bool DownloadSession::XmitDataWrite(const void* data, std::uint32_t length) {
  if (!Device().TimedSend(data, length)) {
    Device().Close();
    ReportStatus(UM_LOG, "__XmitData_Write", 0, 0);
    return false;
  }
  return ReceivePacketAck();
}

bool DownloadSession::XmitData(Source& source, std::uint32_t count, const char* text) {
  const std::uint32_t packet = m_nPacketSize;
  // The device counts the announced size in whole packets only when the packet size
  // is a power of two; any other size (0 included) would desynchronise the stream.
  if (!transfer::IsPowerOfTwo(packet)) {
    ReportStatus(UM_LOG, "Packet size %u is not a power of two.", 0, 0, packet);
    return false;
  }
  // A source shorter than its listing is found before the first packet, so the
  // device never gets a partial block followed by repeated data.
  const std::int64_t fileSize = source.file.Size();
  if (fileSize < 0 || static_cast<std::uint64_t>(fileSize) < source.position + count) {
    Device().Close();
    ReportStatus(UM_LOG, "Source file ends before the listed image does.", 0, 0);
    return false;
  }

  std::vector<unsigned char> lastPacket;
  std::uint32_t done = 0;
  while (done < count) {
    const std::uint32_t want = count - done < packet ? count - done : packet;
    if (want == packet) {
      if (!SendFromSource(source, packet)) {
        Device().Close();
        ReportStatus(UM_LOG, "__XmitData_Write", 0, 0);
        return false;
      }
      if (!ReceivePacketAck()) return false;
    } else {
      lastPacket.assign(packet, 0);
      if (source.file.ReadAt(source.position, lastPacket.data(), want) !=
          static_cast<std::int64_t>(want)) {
        Device().Close();
        ReportStatus(UM_LOG, "Source file ends before the listed image does.", 0, 0);
        return false;
      }
      if (!XmitDataWrite(lastPacket.data(), packet)) return false;
    }
    done += want;
    source.position += want;
    m_nBytesSent += want;
    ReportProgress(text);
  }
  return true;
}

}  // namespace kivo
