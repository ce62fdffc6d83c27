// The listening TCP socket of the station and the accept call on it.
//
// Free functions on POSIX descriptors; errno is turned into results here. Safe to
// call from any thread (each call works on the descriptors it is given).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Which call failed while a listening socket was set up.
enum class ListenStage { kOk, kSocket, kBind, kListen };

struct ListenResult {
  int fd = -1;                            // the listening socket when stage is kOk
  ListenStage stage = ListenStage::kOk;
  int error = 0;                          // errno of the failed call
};

// Opens a non-blocking IPv4 listening socket on the given local address (host byte
// order; 0 is every local address) and the given port (0: a free port the system
// picks), with the largest backlog. Ports outside 0..65535 fail at the bind stage
// with EINVAL. The address may be reused at once after an earlier process ended (its
// old connections in TIME_WAIT do not block the bind; a socket that still listens on
// the port does).
[[nodiscard]] ListenResult OpenTcpListener(int port, std::uint32_t address = 0);

// The system's description of an errno value ("Address already in use").
std::string ErrorText(int error);

// A second descriptor number for the same open socket (close-on-exec), never the
// given one; -1 when none could be had. CloseDescriptor releases a number without
// touching the connection (no shutdown), so the other number keeps it.
[[nodiscard]] int DuplicateDescriptor(int fd);
void CloseDescriptor(int fd);
// Ends a connection both ways without releasing its descriptor: the owner's pending
// and later calls on it fail at once.
void ShutdownConnection(int fd);

// The local port of a bound socket, -1 when it has none.
[[nodiscard]] int LocalPort(int fd);

// Accepts one pending connection. The new socket is blocking, close-on-exec and has
// TCP_NODELAY (the protocol is stop-and-wait). Returns -1 with errno in *error when
// nothing could be accepted; EAGAIN means no connection was pending. When peer is
// given it receives the dotted IPv4 address of the connecting side.
[[nodiscard]] int AcceptTcp(int listenFd, int* error, std::string* peer);

}  // namespace platform
