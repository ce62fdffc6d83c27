// The indicator controller's 8-byte frames: ':' 'S', a position digit, four command
// characters and a checksum (the sum of the first seven bytes modulo 256). Replies
// have the same size; a probe reply starts with ":V". Pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kivo {

constexpr std::size_t kIndicatorFrameSize = 8;
constexpr std::size_t kIndicatorChecksumOffset = 7;
constexpr std::size_t kIndicatorPositionOffset = 2;
constexpr int kIndicatorPositions = 8;  // positions 1 to 8, one per slot

using IndicatorFrame = std::array<std::uint8_t, kIndicatorFrameSize>;

// What a status command tells the controller about one position.
enum class IndicatorKind : int {
  kStarted = 1,  // "ADST"
  kPassed = 2,   // "ADOK"
  kFailed = 3,   // "ADNG"
};

// Sum of bytes 0-6 modulo 256.
std::uint8_t IndicatorChecksum(const IndicatorFrame& frame);

// ":S1VER?" with its checksum 0xEA.
IndicatorFrame IndicatorProbeFrame();

// The status frame for kind (1, 2 or 3) at position (1 to 8). Returns false and
// leaves *frame untouched for any other kind or position.
[[nodiscard]] bool MakeIndicatorCommand(int kind, int position, IndicatorFrame* frame);

// True when a probe reply of length bytes begins with ":V".
bool IsIndicatorVersionReply(const std::uint8_t* reply, std::size_t length);

// One poll's worth of reply bytes added to a reply being collected: copies what
// still fits into buffer (capacity bytes) and adds got to *collected, which may
// grow past capacity (those bytes are counted, not kept).
void AppendIndicatorReply(const std::uint8_t* chunk, std::size_t got, std::uint8_t* buffer,
                          std::size_t capacity, std::size_t* collected);

}  // namespace kivo
