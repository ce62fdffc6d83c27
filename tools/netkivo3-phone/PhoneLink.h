// The phone's end of the TCP connection: connecting with retries, exact reads with
// an optional idle limit, and a byte budget after which the phone hangs up on
// purpose. The socket is blocking with the kernel's time-outs (TimedSocket), so a
// received chunk costs one system call, as it does for a plain blocking reader.
// Owns the socket; used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/SocketTimed.h"

namespace kivo::phone {

enum class LinkStatus {
  kOk,
  kClosed,    // the station closed the connection
  kTimedOut,  // nothing arrived within the idle limit
  kError,     // the system reported an error
  kDropped,   // the phone hung up on purpose (byte budget spent)
};

class PhoneLink {
 public:
  PhoneLink() = default;
  explicit PhoneLink(int fd);  // takes over a connected socket
  ~PhoneLink();
  PhoneLink(const PhoneLink&) = delete;
  PhoneLink& operator=(const PhoneLink&) = delete;

  // Connects to host:port from source (empty: any), retrying every 100 ms while
  // the connection is refused, for at most waitMs. False with a reason in *error.
  bool Connect(const std::string& host, std::uint16_t port, const std::string& source,
               std::uint32_t waitMs, std::string* error);

  void SetIdleLimit(std::uint32_t ms) { m_idleMs = ms; }
  // Data bytes (not requests) that may still arrive before the phone hangs up.
  void SetDataBudget(std::optional<std::uint64_t> bytes) { m_dataBudget = bytes; }

  // Reads exactly len bytes. Data reads count against the budget: when it runs out
  // the phone hangs up and returns kDropped (*got tells how many bytes came).
  LinkStatus Receive(void* buffer, std::size_t len, bool isData, std::size_t* got = nullptr);
  LinkStatus Send(const void* data, std::size_t len);
  // Sends the 8-byte answer (id, value).
  LinkStatus SendAck(std::int32_t id, std::int32_t value);
  // Reads and throws away everything until the station closes or goes idle.
  LinkStatus DrainUntilClosed();
  void Close();
  bool IsOpen() const { return m_fd >= 0; }

 private:
  LinkStatus ReceiveRaw(void* buffer, std::size_t len, std::size_t* got);

  // Takes fd over and puts it into blocking mode for the timed calls.
  void Adopt(int fd);

  int m_fd = -1;
  platform::TimedSocket m_timed;  // on m_fd
  std::uint32_t m_idleMs = 0;     // 0: no limit
  std::optional<std::uint64_t> m_dataBudget;
};

const char* LinkStatusText(LinkStatus status);

}  // namespace kivo::phone
