// Buffered input with progress, and output with the gzip member's CRC and length.
#include <unistd.h>

#include <cerrno>

#include "archive/Decompress.h"
#include "archive/GunzipMessages.h"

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

}  // namespace

int InputPercent(std::uint64_t bytesRead, std::uint64_t inSize) {
  if (bytesRead >= inSize) return 100;  // an empty input is done once it was looked at
  // Below inSize, so the quotient is below 100; the product needs more than 64 bits
  // only for sizes no file system holds, but costs nothing to get right.
  return static_cast<int>(static_cast<unsigned __int128>(bytesRead) * 100u / inSize);
}

unsigned ReadInput(GunzipContext& ctx, unsigned char** data) {
  unsigned got = 0;
  while (got < kGunzipInputBytes) {
    ssize_t n = ::read(ctx.inFd, ctx.inBuf + got, kGunzipInputBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ctx.errorNumber = errno;
      got = 0;  // a failed refill delivers nothing
      break;
    }
    if (n == 0) break;
    got += static_cast<unsigned>(n);
  }
  ctx.bytesRead += got;
  ReportProgress(ctx);
  *data = ctx.inBuf;
  return got;
}

int WriteOutput(GunzipContext& ctx, const unsigned char* data, unsigned len) {
  if (ctx.check) {
    ctx.crc = crc32(ctx.crc, data, len);
    ctx.outLength += len;
  }
  while (len > 0) {
    ssize_t n = ::write(ctx.outFd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ctx.writeFailed = true;
      ctx.errorNumber = n < 0 ? errno : ENOSPC;
      return 1;
    }
    data += n;
    len -= static_cast<unsigned>(n);
  }
  return 0;
}

}  // namespace kivo
