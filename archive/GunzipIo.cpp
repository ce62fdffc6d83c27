// Buffered input with progress; output written as it comes (LZW) or in blocks whose
// pages of zeros become gaps in the file (gzip).
#include <cstring>

#include "archive/Decompress.h"
#include "archive/GunzipMessages.h"
#include "platform/FileRead.h"
#include "platform/FileWrite.h"

namespace kivo {
namespace {

void ReportProgress(GunzipContext& ctx) {
  int percent = InputPercent(ctx.bytesRead, ctx.inSize);
  if (percent == ctx.lastPercent) return;
  ctx.lastPercent = percent;
  if (ctx.progressTarget != nullptr) {
    ctx.progressTarget->Send(UM_GUNZIP, kGunzipProgress, percent);
  }
}

// The length of the page at `at` in a block of `size` bytes (the last may be short).
std::size_t PageAt(std::size_t at, std::size_t size) {
  return size - at < kGunzipBlockAlign ? size - at : kGunzipBlockAlign;
}

bool IsZeroPage(const unsigned char* p, std::size_t n) {
  return p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0;
}

// Moves the output's position count bytes on, leaving a gap the file system reads as
// zeros (the output starts empty). False when the output cannot seek: it is then
// written in full from now on.
[[nodiscard]] bool SkipOutput(GunzipContext& ctx, std::size_t count) {
  if (platform::SkipAhead(ctx.outFd, count) == 0) return true;
  ctx.outSeekable = false;
  return false;
}

}  // namespace

int InputPercent(std::uint64_t bytesRead, std::uint64_t inSize) {
  if (bytesRead >= inSize) return 100;  // an empty input is done once it was looked at
  // Below inSize, so the quotient is below 100; the product needs more than 64 bits
  // only for sizes no file system holds, but costs nothing to get right.
  return static_cast<int>(static_cast<unsigned __int128>(bytesRead) * 100u / inSize);
}

unsigned ReadInput(GunzipContext& ctx, unsigned char** data) {
  const platform::ReadResult piece = platform::ReadPiece(ctx.inFd, ctx.inBuf, kGunzipInputBytes);
  unsigned got = static_cast<unsigned>(piece.count);
  if (piece.status == platform::ReadStatus::kError) {
    ctx.errorNumber = piece.error;
    got = 0;  // a failed refill delivers nothing
  }
  ctx.bytesRead += got;
  ReportProgress(ctx);
  *data = ctx.inBuf;
  return got;
}

bool WriteOutput(GunzipContext& ctx, const unsigned char* data, std::size_t len) {
  if (const int error = platform::WriteAll(ctx.outFd, data, len); error != 0) {
    ctx.writeFailed = true;
    ctx.errorNumber = error;
    return false;
  }
  ctx.outHole = false;
  return true;
}

bool FlushOutput(GunzipContext& ctx) {
  const unsigned char* const block = ctx.outBlock.get();
  const std::size_t pending = ctx.outPending;
  ctx.outPending = 0;
  std::size_t at = 0;
  while (at < pending) {
    if (!ctx.outSeekable) return WriteOutput(ctx, block + at, pending - at);
    // A run of pages that are all zeros, or all not.
    const bool zero = IsZeroPage(block + at, PageAt(at, pending));
    std::size_t end = at + PageAt(at, pending);
    while (end < pending && IsZeroPage(block + end, PageAt(end, pending)) == zero) {
      end += PageAt(end, pending);
    }
    if (zero && SkipOutput(ctx, end - at)) {
      ctx.outHole = true;
    } else if (!WriteOutput(ctx, block + at, end - at)) {
      return false;
    }
    at = end;
  }
  return true;
}

bool FinishOutput(GunzipContext& ctx) {
  if (!FlushOutput(ctx)) return false;
  if (!ctx.outHole) return true;
  // The file ends in a gap: its size is where the output stands.
  if (const int error = platform::EndAtPosition(ctx.outFd); error != 0) {
    ctx.writeFailed = true;
    ctx.errorNumber = error;
    return false;
  }
  ctx.outHole = false;
  return true;
}

}  // namespace kivo
