// The partition table steps: SetPIT writes a new table into the device when the run
// re-partitions; GetPIT reads the device's table back and maps the listed images to
// its partitions by file name.
#include <vector>

#include "firmware/PitTable.h"
#include "res/StringTable.h"
#include "session/DownloadSession.h"
#include "session/Protocol.h"
#include "session/SocketDevice.h"
#include "session/WindowMessages.h"

namespace kivo {

using namespace protocol;

namespace {

constexpr int kPackagePlace = 2184;
constexpr int kPitFilePlace = 2202;

}  // namespace

bool DownloadSession::LoadPartitionTable(std::vector<unsigned char>* table) {
  platform::File opened;
  const platform::File* file = &m_exeFile;
  std::uint64_t offset = 0;
  std::int64_t size = 0;
  int place = kPackagePlace;
  if (m_bOneClick) {
    offset = static_cast<std::uint32_t>(m_trailer.Word(OneClickTrailer::kPitWord0Offset));
    size = static_cast<std::uint32_t>(m_trailer.Word(OneClickTrailer::kPitWord1Offset));
  } else {
    place = m_bPitInPackage ? kPackagePlace : kPitFilePlace;
    const std::string& path = m_bPitInPackage ? m_szPitSource : m_settings.PitPath;
    if (!opened.OpenRead(path)) {
      ReportStatus(UM_DOWNLOAD_FAIL, "%s (Line: %d)", 1, 0, LoadString(IDS_CANT_OPEN_FILE), place);
      return false;
    }
    file = &opened;
    if (m_bPitInPackage) {
      offset = m_nPitOffset;
      size = m_nPitSize;
    } else {
      size = opened.Size();
    }
  }

  // The size comes from a tar header, a trailer or a file length: it must describe
  // a table that lies inside its file before anything is allocated or read, and the
  // table must hold the entries it announces, or the device would re-partition
  // from a broken table.
  const std::int64_t fileSize = file->Size();
  const bool inFile = fileSize >= 0 && offset <= static_cast<std::uint64_t>(fileSize) &&
                      static_cast<std::uint64_t>(size) <= static_cast<std::uint64_t>(fileSize) - offset;
  PitTable view;
  if (inFile && PitTable::IsAcceptableSize(size)) {
    table->resize(static_cast<std::size_t>(size));
    if (file->ReadAt(offset, table->data(), table->size()) == size &&
        view.Parse(table->data(), table->size())) {
      return true;
    }
  }
  ReportStatus(UM_LOG, "Partition table of %lld bytes at offset %llu is not usable.", 0, 0,
               static_cast<long long>(size), static_cast<unsigned long long>(offset));
  ReportStatus(UM_DOWNLOAD_FAIL, "%s", 7, 0, LoadString(IDS_NO_PIT_PARTITION));
  return false;
}

bool DownloadSession::SetPIT() {
  if (!m_settings.RePartition) return true;
  ReportStatus(UM_DOWNLOAD_PROGRESS, "Set Partition", 0, 0);
  ReportStatus(UM_LOG, "Set PIT file..", 0, 0);
  ReportStatus(UM_LOG, "DO NOT TURN OFF TARGET!!", 0, 0);

  std::vector<unsigned char> table;
  if (!LoadPartitionTable(&table)) return false;
  const std::int32_t size = static_cast<std::int32_t>(table.size());

  if (SendRequest(RQT_PIT, PIT_SET_BEGIN, nullptr, 0, true) == kFailureValue ||
      SendRequest(RQT_PIT, PIT_BLOCK, &size, 1, true) == kFailureValue) {
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
    return false;
  }
  // A failed write closes the socket; the request below then fails and reports.
  (void)XmitDataWrite(table.data(), static_cast<std::uint32_t>(table.size()));
  table.clear();
  table.shrink_to_fit();

  if (SendRequest(RQT_PIT, PIT_END, &size, 1, true) == kFailureValue) {
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 4, 0, LoadString(IDS_REPARTITION_FAILED));
    return false;
  }
  return true;
}

bool DownloadSession::GetPIT() {
  // SMD containers carry their own layout and are not mapped.
  if (m_bSmdImage) return true;
  ReportStatus(UM_LOG, "Get PIT for mapping..", 0, 0);

  const std::int32_t size = SendRequest(RQT_PIT, PIT_GET_SIZE, nullptr, 0, true);
  // A size that cannot hold a table, or one beyond any real table, is refused
  // before anything is allocated or read.
  if (size == kFailureValue || !PitTable::IsAcceptableSize(size)) {
    if (size != kFailureValue) {
      ReportStatus(UM_LOG, "Partition table size %d refused.", 0, 0, size);
    }
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 7, 0, LoadString(IDS_NO_PIT_PARTITION));
    return false;
  }

  std::vector<unsigned char> table(static_cast<std::size_t>(size));
  const std::size_t blocks = PitTable::TransferBlockCount(table.size());
  ReportStatus(UM_LOG, "Get PIT Transmission", 0, 0);
  for (std::size_t i = 0; i < blocks; ++i) {
    const std::size_t at = PitTable::kTransferBlock * i;
    const std::size_t length = PitTable::TransferBlockLength(table.size(), i);
    const std::int32_t index = static_cast<std::int32_t>(i);
    if (SendRequest(RQT_PIT, PIT_BLOCK, &index, 1, false) == kFailureValue) {
      ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
      ReportStatus(UM_LOG, "DATA WRITE FAIL1", 0, 0);
      return false;
    }
    if (!Device().TimedReceive(table.data() + at, static_cast<unsigned>(length), nullptr)) {
      ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
      ReportStatus(UM_LOG, "DATA WRITE FAIL2", 0, 0);
      return false;
    }
  }
  if (SendRequest(RQT_PIT, PIT_END, nullptr, 0, true) == kFailureValue) {
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 2, 0, LoadString(IDS_WRITE_FAILED));
    ReportStatus(UM_LOG, "DATA WRITE FAIL3", 0, 0);
    return false;
  }
  if (!MapPitToImages(table.data(), table.size())) {
    ReportStatus(UM_LOG, "Partition table of %d bytes does not hold its entries.", 0, 0, size);
    ReportStatus(UM_DOWNLOAD_FAIL, "%s", 7, 0, LoadString(IDS_NO_PIT_PARTITION));
    return false;
  }
  return true;
}

}  // namespace kivo
