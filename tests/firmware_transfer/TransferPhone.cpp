/*
 * Plays a phone on its own thread over one end of a socket. It reads fixed-size requests, answers
 * each with an id and value ack, and records the requests, the received image blocks and the SMD
 * stream for the tests to check. Faults keyed by id, sub and occurrence make chosen requests get
 * rejected or hung up. A block's last packet is held back until its completion gives the true
 * size. Tests set scripts and faults before Start, and read the records only after Join, since the
 * serving thread writes them with no lock.
 */
#include "firmware_transfer/TransferPhone.h"

#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "session/Protocol.h"
#include "support/LoopbackPair.h"

namespace kivo::test {

using namespace kivo::protocol;

namespace {

std::uint32_t Crc(std::uint32_t crc, const void* data, std::size_t len) {
  return static_cast<std::uint32_t>(
      crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(len)));
}

}  // namespace

TransferPhone::TransferPhone(int fd) : m_fd(fd) {}

// Shutting the socket down wakes a Serve blocked in a read, so that Join can return.
TransferPhone::~TransferPhone() {
  if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
  Join();
}

void TransferPhone::Start() { m_thread = std::thread([this] { Serve(); }); }

void TransferPhone::Join() {
  if (m_thread.joinable()) m_thread.join();
}

std::vector<Request> TransferPhone::RequestsOf(std::int32_t id, std::int32_t sub) const {
  std::vector<Request> out;
  for (const Request& r : m_requests) {
    if (r.id == id && r.sub == sub) out.push_back(r);
  }
  return out;
}

// An ack is two little-endian 32-bit words: the id, then the value.
bool TransferPhone::Answer(std::int32_t id, std::int32_t value) {
  unsigned char ack[kAckSize];
  PutLe32(ack, id);
  PutLe32(ack + 4, value);
  return WriteAll(m_fd, ack, sizeof ack);
}

// Reads whole packets of the current packet size until the announced bytes are covered, and
// answers each with a zeroed ack. Each packet is checksummed only when the next one arrives, so
// the last one stays in m_lastPacket for Complete to trim. A hang-up or a failed read still
// records the partial block.
bool TransferPhone::ReceiveBlock(std::uint32_t announced) {
  Block block;
  block.announced = announced;
  block.crc = Crc(0, nullptr, 0);
  std::string packet(m_packetSize, '\0');
  std::uint32_t received = 0;
  m_lastPacket.clear();
  while (received < announced) {
    ++m_packetCount;
    // m_packetCount is never reset, so HangUpAtPacket counts packets from 1 across all blocks.
    if (m_hangUpAtPacket != 0 && m_packetCount == m_hangUpAtPacket) {
      shutdown(m_fd, SHUT_RDWR);
      m_blocks.push_back(std::move(block));
      return false;
    }
    if (!ReadExact(m_fd, packet.data(), packet.size())) {
      m_blocks.push_back(std::move(block));
      return false;
    }
    // Every packet but the last is wholly image data; the last is trimmed at the
    // completion, which carries the true size.
    if (!m_lastPacket.empty()) {
      block.crc = Crc(block.crc, m_lastPacket.data(), m_lastPacket.size());
      if (m_keepBytes) block.bytes += m_lastPacket;
    }
    m_lastPacket = packet;
    ++block.packets;
    received += m_packetSize;
    unsigned char answer[kAckSize] = {};
    if (!WriteAll(m_fd, answer, sizeof answer)) return false;
  }
  m_blocks.push_back(std::move(block));
  return true;
}

// A completion with no block, or a second completion for the same block, changes nothing. Example:
// two 16384-byte packets and a size of 30000 give full = 16384 and a tail of 13616 bytes. A size
// of 0, or one beyond the last packet, clears sizeFits and leaves the last packet out of the CRC.
void TransferPhone::Complete(const Request& r) {
  if (m_blocks.empty() || m_blocks.back().completed) return;
  Block& block = m_blocks.back();
  block.completed = true;
  block.words = r.data;
  const std::uint64_t full = block.packets == 0 ? 0 : std::uint64_t{block.packets - 1} * m_packetSize;
  // The size word is taken as unsigned 32-bit, so a negative word becomes a huge size that fails
  // the fit check.
  const std::uint64_t size = static_cast<std::uint32_t>(r.data[1]);
  block.sizeFits = size > full && size <= full + m_lastPacket.size();
  if (!block.sizeFits) return;
  const std::size_t tail = static_cast<std::size_t>(size - full);
  block.crc = Crc(block.crc, m_lastPacket.data(), tail);
  if (m_keepBytes) block.bytes.append(m_lastPacket, 0, tail);
}

// Sends each scripted word in turn. A positive word is followed by reading exactly that many bytes
// into the stream; 0 and negative words are sent alone. The whole script is replayed for each SMD
// start.
bool TransferPhone::ServeSmd() {
  std::string piece;
  for (std::int32_t size : m_smdRequests) {
    unsigned char word[4];
    PutLe32(word, size);
    if (!WriteAll(m_fd, word, sizeof word)) return false;
    if (size <= 0) continue;
    piece.resize(static_cast<std::size_t>(size));
    if (!ReadExact(m_fd, piece.data(), piece.size())) return false;
    m_smdStream += piece;
  }
  // A script that does not end the download leaves the station waiting for a size
  // that never comes: hang up instead.
  if (m_smdRequests.empty() || m_smdRequests.back() != -1) {
    shutdown(m_fd, SHUT_RDWR);
    return false;
  }
  return true;
}

// A 4-byte "KIVO" handshake gets "VEKA" and no request follows it. Any other four bytes begin a
// request of the full fixed size. nth counts earlier requests with the same id and sub, from 0. If
// the socket closes mid-request, serving ends.
void TransferPhone::Serve() {
  unsigned char packet[kRequestSize];
  bool uploading = false;
  bool smd = false;
  for (;;) {
    if (!ReadExact(m_fd, packet, 4)) return;
    if (std::memcmp(packet, "KIVO", 4) == 0) {
      if (!WriteAll(m_fd, "VEKA", 4)) return;
      continue;
    }
    if (!ReadExact(m_fd, packet + 4, sizeof packet - 4)) return;
    Request r = ParseRequest(packet);
    m_requests.push_back(r);
    const int nth = m_seen[{r.id, r.sub}]++;

    bool handled = false;
    // Every fault that matches answers once. A rejection sends kAckRejected with the fault's code,
    // and a hang-up ends serving at once.
    for (const Fault& f : m_faults) {
      if (f.id != r.id || f.sub != r.sub || f.nth != nth) continue;
      if (f.kind == FaultKind::kHangUp) {
        shutdown(m_fd, SHUT_RDWR);
        return;
      }
      if (!Answer(kAckRejected, f.code)) return;
      handled = true;
    }
    if (handled) continue;

    bool ok = true;
    if (r.id == RQT_INIT) {
      // Only ReceiveBlock uses the new packet size, so it must arrive before the first block.
      if (r.sub == INIT_PACKET_SIZE) m_packetSize = static_cast<std::uint32_t>(r.data[0]);
      // The open request gets a fixed nonzero answer; every other init request gets 0.
      ok = Answer(RQT_INIT, r.sub == INIT_OPEN ? 0x00030000 : 0);
    } else if (r.id == RQT_PIT && r.sub == PIT_SET_BEGIN) {
      // After PIT_SET_BEGIN, PIT_BLOCK means the station uploads a table. PIT_GET_SIZE returns to
      // download mode.
      uploading = true;
      ok = Answer(RQT_PIT, 0);
    } else if (r.id == RQT_PIT && r.sub == PIT_GET_SIZE) {
      uploading = false;
      // m_lieAboutSize lets a test claim a table size that differs from the bytes it holds.
      ok = Answer(RQT_PIT, m_lieAboutSize ? m_pitSizeAnswer
                                          : static_cast<std::int32_t>(m_table.size()));
    } else if (r.id == RQT_PIT && r.sub == PIT_BLOCK && uploading) {
      // Upload order: the ack, then exactly data[0] raw bytes, then a zeroed ack.
      m_uploaded.assign(static_cast<std::size_t>(r.data[0]), 0);
      unsigned char answer[kAckSize] = {};
      ok = Answer(RQT_PIT, 0) && ReadExact(m_fd, m_uploaded.data(), m_uploaded.size()) &&
           WriteAll(m_fd, answer, sizeof answer);
    } else if (r.id == RQT_PIT && r.sub == PIT_BLOCK) {
      // Block i of the table as the phone claims it (zeros past a short table).
      const std::size_t size = m_lieAboutSize ? static_cast<std::size_t>(m_pitSizeAnswer)
                                              : m_table.size();
      // Block i starts at 500 × i and holds at most 500 bytes. With a claimed size of 1200, block
      // 2 is the last 200 bytes. Bytes past the real table stay zero.
      const std::size_t at = 500 * static_cast<std::size_t>(r.data[0]);
      std::vector<unsigned char> piece(size - at < 500 ? size - at : 500, 0);
      for (std::size_t i = 0; i < piece.size() && at + i < m_table.size(); ++i) {
        piece[i] = m_table[at + i];
      }
      ok = WriteAll(m_fd, piece.data(), piece.size());
    } else if (r.id == RQT_PIT && r.sub == PIT_END) {
      if (uploading) {
        // Ending an upload replaces the table and records that the device was repartitioned.
        m_table = m_uploaded;
        m_repartitioned = true;
        uploading = false;
      }
      ok = Answer(RQT_PIT, 0);
    } else if (r.id == RQT_XMIT && r.sub == XMIT_SMD_BEGIN) {
      // The flag turns the next XMIT_START into the scripted SMD stream, which sends no ack before
      // its first word.
      smd = true;
      ok = Answer(RQT_XMIT, 0);
    } else if (r.id == RQT_XMIT && r.sub == XMIT_START && smd) {
      smd = false;
      ok = ServeSmd();
    } else if (r.id == RQT_XMIT && r.sub == XMIT_START) {
      ok = Answer(RQT_XMIT, 0) && ReceiveBlock(static_cast<std::uint32_t>(r.data[0]));
    } else if (r.id == RQT_XMIT && r.sub == XMIT_COMPLETE) {
      Complete(r);
      ok = Answer(RQT_XMIT, 0);
    } else {
      // Any other request is answered with its own id and 0.
      ok = Answer(r.id, 0);
    }
    if (!ok) return;
  }
}

}  // namespace kivo::test
