// TCP plumbing of the phone on top of the platform's timed socket calls.
#include "tools/netkivo3-phone/PhoneLink.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/Socket.h"
#include "session/Protocol.h"

namespace kivo::phone {
namespace {

// One wait of the platform calls; with no idle limit the phone simply waits again.
constexpr std::uint32_t kForeverSliceMs = 0x7fffffffu;

// kError and any status not listed both map to kError.
LinkStatus FromIo(platform::IoStatus status) {
  switch (status) {
    case platform::IoStatus::kOk: return LinkStatus::kOk;
    case platform::IoStatus::kPeerClosed: return LinkStatus::kClosed;
    case platform::IoStatus::kTimedOut: return LinkStatus::kTimedOut;
    case platform::IoStatus::kError: break;
  }
  return LinkStatus::kError;
}

}  // namespace

const char* LinkStatusText(LinkStatus status) {
  switch (status) {
    case LinkStatus::kOk: return "ok";
    case LinkStatus::kClosed: return "host-closed";
    case LinkStatus::kTimedOut: return "timed-out";
    case LinkStatus::kError: return "socket-error";
    case LinkStatus::kDropped: return "dropped-by-phone";
  }
  return "?";
}

PhoneLink::PhoneLink(int fd) { Adopt(fd); }

PhoneLink::~PhoneLink() { Close(); }

// The previous descriptor is not closed here, which is why Connect calls Close before Adopt.
void PhoneLink::Adopt(int fd) {
  m_fd = fd;
  // A descriptor the timed calls cannot use fails every call with EBADF.
  (void)m_timed.Attach(fd);
}

void PhoneLink::Close() {
  m_timed.Detach();
  platform::ShutdownAndClose(m_fd);
  m_fd = -1;
}

bool PhoneLink::Connect(const std::string& host, std::uint16_t port, const std::string& source,
                        std::uint32_t waitMs, std::string* error) {
  // A waitMs of 0 sets the deadline to now, so a refused connection fails after one try. The old
  // connection is replaced only once a new one succeeds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    int err = 0;
    int fd = platform::ConnectTcp(host, port, source, &err);
    if (fd >= 0) {
      Close();
      Adopt(fd);
      return true;
    }
    // Only a closed port is worth waiting for; anything else will not change.
    if (err != ECONNREFUSED || std::chrono::steady_clock::now() >= deadline) {
      *error = "cannot connect to " + host + ":" + std::to_string(port) +
               (source.empty() ? "" : " from " + source) + ": " + std::strerror(err);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Loops until len bytes arrive. Without an idle limit (m_idleMs 0), timeouts are simply retried.
// On any other failure, *got reports how many bytes did arrive.
LinkStatus PhoneLink::ReceiveRaw(void* buffer, std::size_t len, std::size_t* got) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < len) {
    auto r = m_timed.Receive(bytes + done, len - done, m_idleMs ? m_idleMs : kForeverSliceMs);
    if (r.status == platform::IoStatus::kTimedOut && !m_idleMs) continue;
    if (r.status != platform::IoStatus::kOk) {
      *got = done;
      return FromIo(r.status);
    }
    done += r.count;
  }
  *got = done;
  return LinkStatus::kOk;
}

// When a data budget is set, data reads count it down, and the link hangs up as the budget reaches
// 0. For example, with 100 bytes of budget, a 64-byte read leaves 36. The next 64-byte read takes
// only 36 bytes, then closes and returns kDropped. Non-data reads never touch the budget.
LinkStatus PhoneLink::Receive(void* buffer, std::size_t len, bool isData, std::size_t* got) {
  std::size_t ignored = 0;
  if (!got) got = &ignored;
  if (m_fd < 0) {
    *got = 0;
    return LinkStatus::kClosed;
  }
  if (!isData || !m_dataBudget || *m_dataBudget >= len) {
    LinkStatus s = ReceiveRaw(buffer, len, got);
    if (isData && m_dataBudget) *m_dataBudget -= *got;
    if (s == LinkStatus::kOk && isData && m_dataBudget && *m_dataBudget == 0) {
      Close();
      return LinkStatus::kDropped;
    }
    return s;
  }
  // Only part of this read fits the budget: take that part, then hang up.
  LinkStatus s = ReceiveRaw(buffer, static_cast<std::size_t>(*m_dataBudget), got);
  *m_dataBudget -= *got;
  // If the partial read itself fails, its status is returned and the link stays open.
  if (s != LinkStatus::kOk) return s;
  Close();
  return LinkStatus::kDropped;
}

// Without an idle limit, a timed-out send resumes after the bytes already sent. With a limit, the
// timeout is returned as is.
LinkStatus PhoneLink::Send(const void* data, std::size_t len) {
  if (m_fd < 0) return LinkStatus::kClosed;
  const auto* bytes = static_cast<const char*>(data);
  for (;;) {
    auto r = m_timed.Send(bytes, len, m_idleMs ? m_idleMs : kForeverSliceMs);
    if (r.status != platform::IoStatus::kTimedOut || m_idleMs) return FromIo(r.status);
    bytes += r.count;  // no idle limit: keep waiting for the station to read
    len -= r.count;
  }
}

LinkStatus PhoneLink::SendAck(std::int32_t id, std::int32_t value) {
  unsigned char ack[protocol::kAckSize];
  protocol::PutLe32(ack, id);
  protocol::PutLe32(ack + 4, value);
  return Send(ack, sizeof ack);
}

// Discards everything received until the station closes or an error occurs. It returns kClosed at
// once if this side has already closed.
LinkStatus PhoneLink::DrainUntilClosed() {
  unsigned char sink[65536];
  for (;;) {
    if (m_fd < 0) return LinkStatus::kClosed;
    auto r = m_timed.Receive(sink, sizeof sink, m_idleMs ? m_idleMs : kForeverSliceMs);
    if (r.status == platform::IoStatus::kTimedOut && !m_idleMs) continue;
    if (r.status != platform::IoStatus::kOk) return FromIo(r.status);
  }
}

}  // namespace kivo::phone
