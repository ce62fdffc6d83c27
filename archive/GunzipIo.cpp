// Buffered input with progress, and output with the gzip member's CRC and length.
#include <unistd.h>

#include <cerrno>

#include "archive/Decompress.h"
#include "archive/GunzipMessages.h"

namespace kivo {
namespace {

// Percent of the input read so far, counted in 128-byte units so that the product
// stays within 32 bits. An input below one unit is 100% once it has been read.
int InputPercent(std::uint32_t bytesRead, std::uint32_t inSize) {
  const std::uint32_t units = inSize >> 7;
  if (units == 0) return bytesRead >= inSize ? 100 : 0;
  std::uint32_t percent = ((bytesRead >> 7) * 100u) / units;
  return percent > 100 ? 100 : static_cast<int>(percent);  // the file grew meanwhile
}

void ReportProgress(GunzipContext& ctx) {
  int percent = InputPercent(ctx.bytesRead, ctx.inSize);
  if (percent == ctx.lastPercent) return;
  ctx.lastPercent = percent;
  if (ctx.progressTarget != nullptr) {
    ctx.progressTarget->Send(UM_GUNZIP, kGunzipProgress, percent);
  }
}

}  // namespace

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
