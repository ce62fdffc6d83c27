/*
 * Turns the device's 4-byte request word into a kind and a count, and sizes each piece sent to
 * serve that count.
 */
#include "firmware/SmdRequest.h"

#include "firmware/TransferUnits.h"
#include "session/Protocol.h"

namespace kivo {

SmdRequest DecodeSmdRequest(const unsigned char (&bytes)[kSmdRequestSize]) {
  const std::int32_t value = protocol::GetLe32(bytes);
  if (value == kSmdDone) return {SmdRequest::kDone, 0};
  if (value < 0) return {SmdRequest::kRefused, 0};
  return {SmdRequest::kBytes, static_cast<std::uint32_t>(value)};
}

std::uint32_t SmdPieceSize(std::uint32_t remaining, std::uint64_t leftInImage) {
  std::uint32_t n = remaining < transfer::kSmdPiece ? remaining : transfer::kSmdPiece;
  // The tighter cap wins: with less left in the image than n, n shrinks to it, so nothing left
  // gives 0.
  if (leftInImage < n) n = static_cast<std::uint32_t>(leftInImage);
  return n;
}

}  // namespace kivo
