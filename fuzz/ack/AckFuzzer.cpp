// libFuzzer target: the sizes a device answers with during the transfer. Input: the
// 4-byte partition table size of a read-back, an 8-byte source file length, then
// 4-byte SMD size requests. Besides the sanitizers, it traps when a size would be
// used outside its limits: a table accepted beyond 1 MiB or below a header, read
// pieces that do not add up to the table, or an SMD piece larger than asked for,
// larger than one piece, or past the end of the file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "firmware/PitTable.h"
#include "firmware/SmdRequest.h"
#include "firmware/TransferUnits.h"
#include "session/Protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  const std::int32_t tableSize = kivo::protocol::GetLe32(data);
  if (kivo::PitTable::IsAcceptableSize(tableSize)) {
    if (tableSize < 28 || tableSize > (1 << 20)) __builtin_trap();
    const std::size_t total = static_cast<std::size_t>(tableSize);
    std::size_t sum = 0;
    const std::size_t pieces = kivo::PitTable::TransferBlockCount(total);
    for (std::size_t i = 0; i < pieces; ++i) {
      const std::size_t length = kivo::PitTable::TransferBlockLength(total, i);
      if (length == 0 || length > kivo::PitTable::kTransferBlock) __builtin_trap();
      sum += length;
    }
    if (sum != total) __builtin_trap();
  }

  std::uint64_t fileLeft;
  std::memcpy(&fileLeft, data + 4, sizeof fileLeft);
  for (std::size_t at = 12; at + kivo::kSmdRequestSize <= size; at += kivo::kSmdRequestSize) {
    unsigned char word[kivo::kSmdRequestSize];
    std::memcpy(word, data + at, sizeof word);
    const kivo::SmdRequest request = kivo::DecodeSmdRequest(word);
    if (request.kind == kivo::SmdRequest::kDone) break;
    if (request.kind == kivo::SmdRequest::kRefused) {
      if (kivo::protocol::GetLe32(word) >= 0) __builtin_trap();
      break;
    }
    std::uint32_t remaining = request.count;
    while (remaining != 0) {
      const std::uint32_t piece = kivo::SmdPieceSize(remaining, fileLeft);
      if (piece > remaining || piece > kivo::transfer::kSmdPiece || piece > fileLeft) __builtin_trap();
      if (piece == 0) return 0;  // the station fails the download here
      remaining -= piece;
      fileLeft -= piece;
    }
  }
  return 0;
}
