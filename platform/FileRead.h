// Reading a file (or a pipe) piece by piece: one call fills a caller's buffer, going
// on after short reads and interrupted ones, and ends early only at the end of the
// input or on an error. errno is turned into the result here. Any thread may call;
// each call works on the descriptor it is given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

enum class ReadStatus {
  kOk,     // the buffer was filled
  kEnded,  // the input ended first; count says how much came
  kError,  // a read failed (see ReadResult::error); count says how much came before
};

struct ReadResult {
  ReadStatus status = ReadStatus::kOk;
  std::size_t count = 0;  // bytes placed at the start of the buffer
  int error = 0;          // errno for kError
};

// Reads len bytes from fd's current position, which moves past them.
[[nodiscard]] ReadResult ReadPiece(int fd, void* buffer, std::size_t len);
// Reads len bytes at offset; fd's position stays where it was.
[[nodiscard]] ReadResult ReadPieceAt(int fd, std::uint64_t offset, void* buffer, std::size_t len);

// Moves fd's position to offset, so that reading starts over there; 0, or why not
// (ESPIPE for a pipe, EINVAL for an offset past what a position can hold).
int SeekTo(int fd, std::uint64_t offset);

}  // namespace platform
