/*
 * Plays the device side of the request protocol on a worker thread. Serve reads a 4-byte handshake
 * and optionally answers it. It then reads fixed-size packets, records each parsed request under
 * m_lock and replies by the rule for its (id, sub) pair. Setters must run before Start, since
 * Serve reads the rules, version word and info block without locking.
 */
#include "support/ScriptedDevice.h"

#include <sys/socket.h>
#include <unistd.h>

#include "session/Protocol.h"
#include "support/LoopbackPair.h"

namespace kivo::test {

using namespace kivo::protocol;

Request ParseRequest(const unsigned char* packet) {
  Request r;
  r.id = GetLe32(packet);
  r.sub = GetLe32(packet + 4);
  for (std::size_t i = 0; i < r.data.size(); ++i) r.data[i] = GetLe32(packet + 8 + 4 * i);
  for (std::size_t i = kRequestText1Offset; i < kRequestSize; ++i) {
    if (packet[i] != 0) r.restZero = false;
  }
  return r;
}

ScriptedDevice::ScriptedDevice(int fd) : m_fd(fd) {}

// Shutting down first wakes a Serve blocked in recv so the join can finish. The fd is closed only
// once the thread no longer uses it.
ScriptedDevice::~ScriptedDevice() {
  if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
  Join();
  if (m_fd >= 0) close(m_fd);
}

void ScriptedDevice::Start() { m_thread = std::thread([this] { Serve(); }); }

void ScriptedDevice::Join() {
  if (m_thread.joinable()) m_thread.join();
}

std::vector<Request> ScriptedDevice::Requests() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_requests;
}

std::string ScriptedDevice::HandshakeSeen() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_handshake;
}

// When this returns false, the request gets only its raw bytes, with no ack in front.
bool ScriptedDevice::WantsAck(const Request& r) const {
  if (r.id == RQT_PIT && r.sub == PIT_BLOCK) return false;  // the get form; set is acked
  if (r.id == RQT_DEVINFO && r.sub == DEVINFO_BLOCK) return false;
  return true;
}

void ScriptedDevice::Serve() {
  char hello[4];
  if (!ReadExact(m_fd, hello, sizeof hello)) return;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_handshake.assign(hello, sizeof hello);
  }
  if (!m_handshakeAnswer.empty() &&
      !WriteAll(m_fd, m_handshakeAnswer.data(), m_handshakeAnswer.size())) {
    return;
  }
  unsigned char packet[kRequestSize];
  while (ReadExact(m_fd, packet, sizeof packet)) {
    Request r = ParseRequest(packet);
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_requests.push_back(r);
    }
    // A request with no rule gets the default Rule: an ack of (id, 0) and no raw bytes.
    Rule rule;
    auto found = m_rules.find({r.id, r.sub});
    if (found != m_rules.end()) rule = found->second;
    // Silent keeps draining input until the peer closes or the destructor shuts the socket down,
    // so the connection stays open with no reply.
    if (rule.action == Action::kSilent) {
      char sink[4096];
      while (recv(m_fd, sink, sizeof sink, 0) > 0) {
      }
      return;
    }
    if (rule.action == Action::kHangUp) {
      shutdown(m_fd, SHUT_RDWR);
      return;
    }
    std::vector<unsigned char> raw = rule.raw;
    Ack ack{r.id, 0};
    if (r.id == RQT_INIT && r.sub == INIT_OPEN) ack.value = m_versionWord;
    if (r.id == RQT_DEVINFO && r.sub == DEVINFO_SIZE) ack.value = static_cast<int>(m_infoBlock.size());
    if (r.id == RQT_DEVINFO && r.sub == DEVINFO_BLOCK && raw.empty()) {
      // data[0] picks the piece, which starts at data[0] * kInfoPieceSize. Bytes past the block's
      // end stay zero, so a short last piece, or one beyond the block, is padded with zeros.
      std::size_t at = static_cast<std::size_t>(r.data[0]) * kInfoPieceSize;
      raw.assign(kInfoPieceSize, 0);
      for (std::size_t i = 0; i < kInfoPieceSize && at + i < m_infoBlock.size(); ++i) {
        raw[i] = m_infoBlock[at + i];
      }
    }
    if (rule.ack) ack = *rule.ack;
    if (WantsAck(r)) {
      unsigned char bytes[kAckSize];
      PutLe32(bytes, ack.id);
      PutLe32(bytes + 4, ack.value);
      if (!WriteAll(m_fd, bytes, sizeof bytes)) return;
    }
    if (!raw.empty() && !WriteAll(m_fd, raw.data(), raw.size())) return;
  }
}

std::vector<unsigned char> MakeInfoBlock(const std::vector<std::pair<int, std::string>>& entries,
                                         std::size_t padTo) {
  std::vector<unsigned char> block(kInfoHeaderSize + kInfoEntrySize * entries.size());
  PutLe32(block.data(), static_cast<std::int32_t>(kInfoMagic));
  PutLe32(block.data() + 4, static_cast<std::int32_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t at = kInfoHeaderSize + kInfoEntrySize * i;
    PutLe32(block.data() + at, entries[i].first);
    PutLe32(block.data() + at + 4, static_cast<std::int32_t>(block.size() - kInfoHeaderSize));
    PutLe32(block.data() + at + 8, static_cast<std::int32_t>(entries[i].second.size() + 1));
    block.insert(block.end(), entries[i].second.begin(), entries[i].second.end());
    block.push_back(0);
  }
  // Offsets were taken before each text was appended: rewrite them in order.
  std::size_t textAt = kInfoHeaderSize + kInfoEntrySize * entries.size();
  // Offsets count from the end of the header. For entries "ab" and "c", the first text is at 2 *
  // kInfoEntrySize and the second 3 bytes later.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    PutLe32(block.data() + kInfoHeaderSize + kInfoEntrySize * i + 4,
            static_cast<std::int32_t>(textAt - kInfoHeaderSize));
    textAt += entries[i].second.size() + 1;
  }
  // Rounds the size up to a multiple of padTo: 1012 bytes with padTo 500 become 1500. A padTo of 0
  // keeps the size as built.
  if (padTo) block.resize((block.size() + padTo - 1) / padTo * padTo, 0);
  return block;
}

}  // namespace kivo::test
