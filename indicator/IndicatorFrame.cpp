/*
 * Builds the 8-byte frames from a position digit and a 4-character command, computes the checksum
 * over bytes 0 to 6, and checks and collects replies.
 */
#include "indicator/IndicatorFrame.h"

#include <algorithm>
#include <cstring>

namespace kivo {

namespace {

constexpr char kProbeCommand[] = "VER?";

// Command characters by kind, in kind order (kind 1 first).
constexpr const char* kKindCommands[] = {"ADST", "ADOK", "ADNG"};

IndicatorFrame BuildFrame(char positionDigit, const char* command) {
  // Bytes 0 to 2 are set here and the rest are zero until filled; memcpy copies exactly four
  // characters, so no terminating null enters the frame.
  IndicatorFrame frame{':', 'S', static_cast<std::uint8_t>(positionDigit)};
  std::memcpy(&frame[3], command, 4);
  frame[kIndicatorChecksumOffset] = IndicatorChecksum(frame);
  return frame;
}

}  // namespace

std::uint8_t IndicatorChecksum(const IndicatorFrame& frame) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < kIndicatorChecksumOffset; ++i) sum += frame[i];
  return static_cast<std::uint8_t>(sum & 0xFF);
}

IndicatorFrame IndicatorProbeFrame() { return BuildFrame('1', kProbeCommand); }

bool MakeIndicatorCommand(int kind, int position, IndicatorFrame* frame) {
  // The count of kinds comes from the table, so kind is 1 to 3; e.g. kind 2 at position 5 gives
  // digit '5' with "ADOK".
  constexpr int kKinds = static_cast<int>(std::size(kKindCommands));
  if (kind < 1 || kind > kKinds) return false;
  if (position < 1 || position > kIndicatorPositions) return false;
  *frame = BuildFrame(static_cast<char>('0' + position), kKindCommands[kind - 1]);
  return true;
}

bool IsIndicatorVersionReply(const std::uint8_t* reply, std::size_t length) {
  return length >= 2 && reply[0] == ':' && reply[1] == 'V';
}

void AppendIndicatorReply(const std::uint8_t* chunk, std::size_t got, std::uint8_t* buffer,
                          std::size_t capacity, std::size_t* collected) {
  // Once the buffer is full, bytes are only counted: with capacity 8, collected 6 and got 5, two
  // bytes are copied and collected becomes 11.
  if (*collected < capacity) {
    std::size_t room = capacity - *collected;
    std::copy_n(chunk, std::min(room, got), buffer + *collected);
  }
  *collected += got;
}

}  // namespace kivo
