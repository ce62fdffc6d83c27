// The working state of one decompression: the input and output files with their
// buffers, the LZW tables, the progress counters, ISA-L's inflater that decodes the
// gzip members, and the zlib stream that only names what is wrong with a damaged one.
//
// About 550 KB plus the 1 MiB output block: make it with Create (on the heap).
// Confined to the thread that decompresses; nothing in it is shared.
#pragma once

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Window.h"

namespace kivo {

constexpr std::size_t kGunzipInputBytes = 32768;
constexpr std::size_t kGunzipOutputBytes = 32768;  // the LZW decoder's
// The gzip path's output goes out in blocks of this size, page-aligned in memory and
// in the file (a shorter one only at the end of the output).
constexpr std::size_t kGunzipBlockBytes = std::size_t{1} << 20;
constexpr std::size_t kGunzipBlockAlign = 4096;  // also the page that may stay a hole
constexpr std::size_t kLzwTableEntries = 65536;
// The longest string a 16-bit table decodes to (65280 links below the literal), plus
// the literal and the repeated first byte of a code that is not in the table yet.
constexpr std::size_t kLzwMatchBytes = 65280 + 2;
constexpr int kInflateWindowBits = 15;
static_assert(kLzwMatchBytes >= (std::size_t{1} << kInflateWindowBits),
              "the match stack doubles as the inflate window");

struct GunzipContext {
  // Input: the file, its buffer and the bytes of the buffer not consumed yet.
  int inFd = -1;
  const unsigned char* next = nullptr;
  unsigned avail = 0;
  // Output: the file, and on the gzip path the block being filled (outPending bytes
  // decoded but not written yet; members follow each other in it). Pages of zeros in
  // a block are skipped rather than written (outHole: the file ends in such a gap
  // for now); outSeekable says the output is a regular file that can skip.
  int outFd = -1;
  std::size_t outPending = 0;
  bool outHole = false;
  bool outSeekable = true;
  // Why the last read or write failed: set on a write failure; the errno of the
  // failed read or write (0 when the input merely ended).
  bool writeFailed = false;
  int errorNumber = 0;
  // Progress: percentages go to progressTarget (may be null) as UM_GUNZIP 2.
  std::uint64_t bytesRead = 0;
  std::uint64_t inSize = 0;
  int lastPercent = 0;
  platform::Window* progressTarget = nullptr;

  // The zlib stream record; its msg carries the text of a data error.
  z_stream strm{};
  bool inflateReady = false;
  inflate_state isal{};

  struct FreeBlock {
    void operator()(unsigned char* p) const;
  };
  std::unique_ptr<unsigned char, FreeBlock> outBlock;  // kGunzipBlockBytes

  unsigned char inBuf[kGunzipInputBytes];
  unsigned char outBuf[kGunzipOutputBytes];
  std::uint16_t prefix[kLzwTableEntries];
  unsigned char suffix[kLzwTableEntries];
  std::uint16_t length[kLzwTableEntries];  // bytes in the string of each entry
  unsigned char match[kLzwMatchBytes];  // also the 32 KiB inflate window

  // Null when memory is short. Every buffer starts zeroed: ISA-L writes some of them
  // from assembly that memory checkers do not see.
  [[nodiscard]] static std::unique_ptr<GunzipContext> Create();
  ~GunzipContext();

  // Points the context at a new pair of open files (not owned) and clears what the
  // previous file left: buffered input, failure marks, the data-error text. The
  // progress counters are DecompressFile's to reset.
  void Attach(int inputFd, int outputFd, std::uint64_t inputSize);

  // Prepares both inflaters (zlib's inflateBackInit with window bits 15 over
  // `match`); false when zlib refuses.
  [[nodiscard]] bool BeginInflate();
  // inflateBackEnd (also done by the destructor).
  void EndInflate();
};

}  // namespace kivo
