/*
 * Runs ReadAll on its own thread to fill a ring of pieces that Next hands out in file order.
 * m_nProduced counts pieces read and m_nConsumed counts pieces released, and each side waits on
 * the other's atomic. The reader stays at most m_nAhead pieces ahead, so it never overwrites a
 * piece still in use. Bytes a read cannot deliver become zeros and set m_bShortRead.
 */
#include "firmware/CMD5Reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace kivo {
namespace {

// Small enough to stay in the processor's cache between the read and the hashing.
constexpr std::size_t kPieceBytes = 256 * 1024;
// How far the reader may run ahead of the hashing.
constexpr std::uint64_t kAheadPieces = 16;
constexpr std::uint64_t kStopped = std::numeric_limits<std::uint64_t>::max();

// Reads up to len bytes; stops early only at the end of the file or on an error.
std::size_t ReadFully(int fd, unsigned char* out, std::size_t len) {
  std::size_t got = 0;
  while (got < len) {
    ssize_t n = ::read(fd, out + got, len - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace

// Example: size 1 MiB and length 600 KiB give 256 KiB pieces, 4 slots, 3 pieces with the last one
// 88 KiB, and m_nAhead 4.
CMD5Reader::CMD5Reader(int fd, unsigned char* buffer, std::size_t size, std::uint64_t length)
    : m_fd(fd),
      m_pBuffer(buffer),
      m_nLength(length),
      m_nPiece(std::min(kPieceBytes, size)),
      m_nSlots(size / m_nPiece),
      m_nPieces((length + m_nPiece - 1) / m_nPiece),
      m_nAhead(std::min<std::uint64_t>(kAheadPieces, m_nSlots)) {
  if (m_nPieces > 0) m_thread = std::thread([this] { ReadAll(); });
}

CMD5Reader::~CMD5Reader() {
  m_bStop.store(true);
  m_nConsumed.store(kStopped);
  m_nConsumed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

std::size_t CMD5Reader::PieceLength(std::uint64_t index) const {
  std::uint64_t start = index * m_nPiece;
  return static_cast<std::size_t>(std::min<std::uint64_t>(m_nPiece, m_nLength - start));
}

void CMD5Reader::ReadAll() {
  for (std::uint64_t i = 0; i < m_nPieces; ++i) {
    for (;;) {
      std::uint64_t consumed = m_nConsumed.load(std::memory_order_acquire);
      if (m_bStop.load()) return;
      // With 4 slots and m_nAhead 4, piece 6 waits until consumed reaches 3, so pieces 0 to 2 are
      // released and slot 2, which held piece 2, is free.
      if (i - consumed < m_nAhead) break;
      m_nConsumed.wait(consumed);
    }
    unsigned char* slot = m_pBuffer + (i % m_nSlots) * m_nPiece;
    std::size_t len = PieceLength(i);
    std::size_t got = ReadFully(m_fd, slot, len);
    if (got < len) {
      std::memset(slot + got, 0, len - got);
      m_bShortRead.store(true, std::memory_order_release);
    }
    m_nProduced.store(i + 1, std::memory_order_release);
    m_nProduced.notify_one();
  }
}

bool CMD5Reader::Next(const unsigned char** data, std::size_t* len) {
  // The previous piece is released only now, since the consumer may use its bytes until it asks
  // for the next one.
  if (m_nNext > 0) {
    m_nConsumed.store(m_nNext, std::memory_order_release);
    m_nConsumed.notify_one();
  }
  if (m_nNext >= m_nPieces) return false;
  for (;;) {
    std::uint64_t produced = m_nProduced.load(std::memory_order_acquire);
    if (produced > m_nNext) break;
    m_nProduced.wait(produced);
  }
  *data = m_pBuffer + (m_nNext % m_nSlots) * m_nPiece;
  *len = PieceLength(m_nNext);
  ++m_nNext;
  return true;
}

}  // namespace kivo
