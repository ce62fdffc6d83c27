/*
 * Parse checks the size and the announced entry count once and stores them; Entry then decodes
 * fields straight from the caller's bytes with no further checks, so it depends on that earlier
 * check and an index below Count. The transfer helpers split a table into 500-byte pieces for
 * reading from a device.
 */
#include "firmware/PitTable.h"

#include <cstring>

#include "session/Protocol.h"

namespace kivo {
namespace {

// Copies all 32 bytes of the field and terminates after them, so a field with no NUL still gives a
// terminated string.
void CopyName(const unsigned char* field, char (&out)[kImageNameSize + 1]) {
  std::memcpy(out, field, PitTable::kNameSize);
  out[PitTable::kNameSize] = '\0';
}

}  // namespace

bool PitTable::IsAcceptableSize(std::int64_t size) {
  return size >= static_cast<std::int64_t>(kHeaderSize) &&
         size <= static_cast<std::int64_t>(kMaxSize);
}

std::size_t PitTable::TransferBlockCount(std::size_t size) {
  // Rounds up: 1201 bytes give 1200 / 500 + 1 = 3 pieces; a size of 0 would wrap, hence the
  // caller's > 0 rule.
  return (size - 1) / kTransferBlock + 1;
}

std::size_t PitTable::TransferBlockLength(std::size_t size, std::size_t index) {
  const std::size_t at = kTransferBlock * index;
  // For 1201 bytes, piece 2 starts at 1000 and is 201 long; earlier pieces are 500.
  return size - at < kTransferBlock ? size - at : kTransferBlock;
}

bool PitTable::Parse(const unsigned char* data, std::size_t size) {
  m_data = nullptr;
  m_count = 0;
  if (data == nullptr || !IsAcceptableSize(static_cast<std::int64_t>(size))) return false;
  const std::int32_t count = protocol::GetLe32(data + kEntryCountOffset);
  if (count < 0) return false;
  // 64-bit: a count near 2^31 must not wrap the product.
  const std::uint64_t needed =
      kHeaderSize + static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(kEntrySize);
  // A 28-byte table announcing one entry needs 160 bytes and is refused.
  if (needed > size) return false;
  m_data = data;
  m_count = count;
  return true;
}

PitEntry PitTable::Entry(int i) const {
  PitEntry e;
  const unsigned char* p = m_data + kHeaderSize + static_cast<std::size_t>(i) * kEntrySize;
  e.binaryType = protocol::GetLe32(p + kBinaryTypeOffset);
  e.deviceType = protocol::GetLe32(p + kDeviceTypeOffset);
  e.partitionId = protocol::GetLe32(p + kPartitionIdOffset);
  e.attributes = protocol::GetLe32(p + kAttributesOffset);
  e.blockSize = protocol::GetLe32(p + kBlockSizeOffset);
  e.blockCount = protocol::GetLe32(p + kBlockCountOffset);
  CopyName(p + kPartitionNameOffset, e.partitionName);
  CopyName(p + kFileNameOffset, e.fileName);
  return e;
}

}  // namespace kivo
