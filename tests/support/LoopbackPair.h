// A connected TCP pair on loopback: the host end (as the listener would accept
// it) and the device end, bound to a chosen 127.0.0.x source address.
#pragma once

#include <string>

namespace kivo::test {

class LoopbackPair {
 public:
  explicit LoopbackPair(const std::string& deviceAddress = "127.0.0.1");
  ~LoopbackPair();  // closes whichever ends are still owned
  LoopbackPair(const LoopbackPair&) = delete;
  LoopbackPair& operator=(const LoopbackPair&) = delete;

  // Gives up ownership of the host end (a session's transport closes it).
  int ReleaseHost();
  int Host() const { return m_host; }
  int Device() const { return m_device; }
  void CloseDevice();

 private:
  int m_host = -1;
  int m_device = -1;
};

// Blocking helpers for the device end of a test.
bool ReadExact(int fd, void* buffer, std::size_t len);
bool WriteAll(int fd, const void* data, std::size_t len);

}  // namespace kivo::test
