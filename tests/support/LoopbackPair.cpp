/*
 * Gives tests a connected loopback TCP pair and owns both descriptors. The device end connects
 * through platform::ConnectTcp from the chosen source address, and the host end is what a one-shot
 * listener accepted. Any setup failure aborts the process. The destructor closes only the ends
 * still owned.
 */
#include "support/LoopbackPair.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Socket.h"

namespace kivo::test {

LoopbackPair::LoopbackPair(const std::string& deviceAddress) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Binding with port 0 lets the kernel pick a free port, and getsockname reads that port back
  // into addr for the connect.
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::abort();
  }
  int error = 0;
  m_device = platform::ConnectTcp("127.0.0.1", ntohs(addr.sin_port), deviceAddress, &error);
  if (m_device < 0) std::abort();
  // The kernel completes the connection into the listen backlog, so connecting before accepting
  // works on a single thread.
  m_host = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (m_host < 0) std::abort();
  close(listener);
}

LoopbackPair::~LoopbackPair() {
  if (m_host >= 0) close(m_host);
  CloseDevice();
}

int LoopbackPair::ReleaseHost() {
  int fd = m_host;
  m_host = -1;
  return fd;
}

void LoopbackPair::CloseDevice() {
  if (m_device >= 0) close(m_device);
  m_device = -1;
}

bool ReadExact(int fd, void* buffer, std::size_t len) {
  std::size_t done = 0;
  while (done < len) {
    ssize_t n = recv(fd, static_cast<char*>(buffer) + done, len - done, 0);
    if (n < 0 && errno == EINTR) continue;
    // A zero return means the peer closed, so both helpers return false, possibly after moving
    // part of the buffer.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* data, std::size_t len) {
  std::size_t done = 0;
  while (done < len) {
    ssize_t n = send(fd, static_cast<const char*>(data) + done, len - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kivo::test
