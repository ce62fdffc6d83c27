// The device's size requests during an SMD download: 4 bytes, a signed 32-bit
// little-endian count of the bytes it wants next, -1 once it has everything.
// Pure functions; no threads.
#pragma once

#include <cstdint>

namespace kivo {

struct SmdRequest {
  enum Kind { kDone, kBytes, kRefused };
  Kind kind = kRefused;
  std::uint32_t count = 0;  // the bytes asked for (kBytes)
};

constexpr std::int32_t kSmdDone = -1;
constexpr unsigned kSmdRequestSize = 4;

// -1 ends the download; any other negative count is refused, since no container
// holds 2 GiB and more in one request.
[[nodiscard]] SmdRequest DecodeSmdRequest(const unsigned char (&bytes)[kSmdRequestSize]);

// The next piece to send: at most remaining, at most one SMD piece, and no more
// than is left of the image (0 when nothing is).
std::uint32_t SmdPieceSize(std::uint32_t remaining, std::uint64_t leftInImage);

}  // namespace kivo
