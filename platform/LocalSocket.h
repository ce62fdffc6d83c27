// A local (Unix-domain) stream socket: a listener at a path in the file system and
// the calls on the connections it accepts, none of which wait. EINTR is retried and
// errno becomes the result here. Not thread-safe: one owner makes every call.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

class LocalListener {
 public:
  LocalListener() = default;
  ~LocalListener();  // closes and removes the socket file
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  // Listens at path (mode 0600), first removing a socket file left there; a file of
  // any other kind is kept and the bind fails. Returns 0, or why it cannot listen
  // (ENAMETOOLONG for a path the address cannot hold, EBUSY when already listening).
  [[nodiscard]] int Listen(const std::string& path);
  bool IsListening() const { return m_fd >= 0; }
  int Descriptor() const { return m_fd; }

  // A connection waiting to be taken (non-blocking, closed on exec), or -1 when
  // none is now or the accept failed.
  [[nodiscard]] int Accept();

 private:
  int m_fd = -1;
  std::string m_path;
};

enum class LocalReadStatus {
  kData,       // count bytes came
  kNothingNow, // the peer is there but sent nothing yet
  kClosed,     // the peer closed, or the read failed: the connection is over
};

struct LocalReadResult {
  LocalReadStatus status = LocalReadStatus::kClosed;
  std::size_t count = 0;
};

// Reads what one call gives, up to max bytes.
[[nodiscard]] LocalReadResult ReadLocal(int fd, void* buffer, std::size_t max);

// Sends all of len bytes without waiting and without SIGPIPE; false when the peer
// cannot take them now or is gone.
[[nodiscard]] bool SendAllLocal(int fd, const void* data, std::size_t len);

// Closes a connection taken by Accept.
void CloseLocal(int fd);

}  // namespace platform
