// Reads a stretch of a file into a caller's buffer on a thread of its own, piece by
// piece, a few pieces ahead of the one consumer, so that reading overlaps hashing.
//
// The buffer is used as a ring of cache-sized pieces. Next and ShortRead belong to
// the consuming thread; the destructor stops the reader and waits for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace kivo {

class CMD5Reader {
 public:
  // Starts reading `length` bytes from fd's current position into buffer[0, size).
  CMD5Reader(int fd, unsigned char* buffer, std::size_t size, std::uint64_t length);
  ~CMD5Reader();
  CMD5Reader(const CMD5Reader&) = delete;
  CMD5Reader& operator=(const CMD5Reader&) = delete;

  // Hands out the next piece in file order, waiting until it has been read; the
  // previous piece may be overwritten from then on. False after the last piece.
  // Bytes the file could not deliver are zeros.
  bool Next(const unsigned char** data, std::size_t* len);
  // True when the file ended or a read failed before `length` bytes (valid once
  // Next has returned false).
  bool ShortRead() const { return m_bShortRead.load(std::memory_order_acquire); }

 private:
  void ReadAll();
  std::size_t PieceLength(std::uint64_t index) const;

  const int m_fd;
  unsigned char* const m_pBuffer;
  const std::uint64_t m_nLength;
  const std::size_t m_nPiece;      // bytes per piece (the last may be shorter)
  const std::size_t m_nSlots;      // pieces the buffer holds
  const std::uint64_t m_nPieces;   // pieces in the stretch
  const std::uint64_t m_nAhead;    // pieces the reader may hold unconsumed
  std::atomic<std::uint64_t> m_nProduced{0};  // pieces read so far
  std::atomic<std::uint64_t> m_nConsumed{0};  // pieces released by the consumer
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bShortRead{false};
  std::uint64_t m_nNext = 0;  // consumer only
  std::thread m_thread;
};

}  // namespace kivo
