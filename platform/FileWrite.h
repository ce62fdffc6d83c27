// Writing a file: all of a buffer (going on after short and interrupted writes), a
// gap left by moving the position on, and a file cut where its position stands.
// errno is turned into the result here: each returns 0 when done, else the reason.
// Any thread may call; each call works on the descriptor it is given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Writes len bytes at fd's position. A write that takes nothing fails with ENOSPC.
[[nodiscard]] int WriteAll(int fd, const void* data, std::size_t len);

// Moves fd's position count bytes on without writing (a file reads zeros there).
// Fails (ESPIPE for a pipe) where the output cannot seek.
[[nodiscard]] int SkipAhead(int fd, std::uint64_t count);

// Cuts or extends the file to end at fd's position.
[[nodiscard]] int EndAtPosition(int fd);

}  // namespace platform
