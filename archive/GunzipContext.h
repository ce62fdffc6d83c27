// The working state of one decompression: the input and output files with their
// buffers, the running CRC-32 and length of a gzip member, the LZW tables, the
// progress counters and the zlib stream that inflates into the shared window.
//
// About 460 KB: make it with Create (on the heap). Confined to the thread that
// decompresses; nothing in it is shared.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Window.h"

namespace kivo {

constexpr std::size_t kGunzipInputBytes = 32768;
constexpr std::size_t kGunzipOutputBytes = 32768;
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
  // Output: the file; on the gzip path (check set) the CRC-32 and length of the
  // member written so far.
  int outFd = -1;
  bool check = false;
  uLong crc = 0;
  std::uint32_t outLength = 0;
  // Why the last read or write failed: set on a write failure; the errno of the
  // failed read or write (0 when the input merely ended).
  bool writeFailed = false;
  int errorNumber = 0;
  // Progress: percentages go to progressTarget (may be null) as UM_GUNZIP 2.
  std::uint64_t bytesRead = 0;
  std::uint64_t inSize = 0;
  int lastPercent = 0;
  platform::Window* progressTarget = nullptr;

  // The stream record; its msg carries the text of a data error.
  z_stream strm{};
  bool inflateReady = false;

  unsigned char inBuf[kGunzipInputBytes];
  unsigned char outBuf[kGunzipOutputBytes];
  std::uint16_t prefix[kLzwTableEntries];
  unsigned char suffix[kLzwTableEntries];
  std::uint16_t length[kLzwTableEntries];  // bytes in the string of each entry
  unsigned char match[kLzwMatchBytes];  // also the 32 KiB inflate window

  // Null when memory is short.
  static std::unique_ptr<GunzipContext> Create();
  ~GunzipContext();

  // Points the context at a new pair of open files (not owned) and clears what the
  // previous file left: buffered input, failure marks, the data-error text. The
  // progress counters are DecompressFile's to reset.
  void Attach(int inputFd, int outputFd, std::uint64_t inputSize);

  // inflateBackInit with window bits 15 over `match`; false when zlib refuses.
  bool BeginInflate();
  // inflateBackEnd (also done by the destructor).
  void EndInflate();
};

}  // namespace kivo
