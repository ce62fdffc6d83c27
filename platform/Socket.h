// Blocking socket operations with a deadline, and the socket options the program
// uses. A socket is a POSIX descriptor. errno is turned into results here only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class IoStatus {
  kOk,          // the bytes moved
  kError,       // the system reported an error (see IoResult::error)
  kPeerClosed,  // the peer closed its side (receive returned 0)
  kTimedOut,    // the deadline passed before any progress completed the call
};

struct IoResult {
  IoStatus status = IoStatus::kOk;
  std::size_t count = 0;  // bytes moved, also when the call failed part-way
  int error = 0;          // errno for kError
};

// Sends all len bytes before timeoutMs pass (one deadline for the whole call).
[[nodiscard]] IoResult SendAll(int fd, const void* data, std::size_t len, std::uint32_t timeoutMs);
// Sends len bytes of the file fileFd from offset with sendfile, same deadline rule.
// fd must be non-blocking (SetNonBlocking), or a full send buffer blocks past the
// deadline.
[[nodiscard]] IoResult SendFileRange(int fd, int fileFd, std::uint64_t offset, std::size_t len,
                       std::uint32_t timeoutMs);
// Receives at least one and at most len bytes before timeoutMs pass.
[[nodiscard]] IoResult ReceiveSome(int fd, void* buffer, std::size_t len, std::uint32_t timeoutMs);

// Makes a write to a connection whose peer has gone fail with EPIPE instead of
// raising SIGPIPE where nobody handles the signal; the calls that use sendfile (which
// has no MSG_NOSIGNAL) call it first. Any thread, any number of times.
void IgnorePipeSignal();

// Shuts both directions down and closes the descriptor; -1 is ignored.
void ShutdownAndClose(int fd);
// Puts fd into non-blocking mode for good; false on error.
[[nodiscard]] bool SetNonBlocking(int fd);
// True when fd is an open socket descriptor.
bool IsSocket(int fd);

// Dotted IPv4 address of the peer, empty when it has none or is not IPv4.
std::string PeerAddressText(int fd);
// Keep-alive on or off; idle and interval in milliseconds become whole seconds,
// rounded up, at least 1. Returns false when an option could not be set.
[[nodiscard]] bool SetKeepAlive(int fd, bool on, std::uint32_t idleMs, std::uint32_t intervalMs);
[[nodiscard]] bool SetNoDelay(int fd);

// Connects to host:port from the optional local address bindAddress (empty: any).
// Returns the descriptor or -1 with errno in *error.
[[nodiscard]] int ConnectTcp(const std::string& host, std::uint16_t port, const std::string& bindAddress,
               int* error);

}  // namespace platform
