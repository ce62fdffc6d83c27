// The gzip member loop: header, then the member's data and trailer (InflateMember).
#include "archive/Decompress.h"
#include "archive/DecompressCancel.h"

namespace kivo {
namespace {

constexpr int kMagic1 = 0x1F;
constexpr int kMagicGzip = 0x8B;
constexpr int kMagicCompress = 0x9D;
constexpr int kMethodDeflate = 8;
// Header flags: text hint, header CRC, extra field, name, comment, reserved.
constexpr int kFlagHeaderCrc = 0x02;
constexpr int kFlagExtra = 0x04;
constexpr int kFlagName = 0x08;
constexpr int kFlagComment = 0x10;
constexpr int kFlagsReserved = 0xE0;
constexpr int kHeaderSkipBytes = 6;  // modification time, extra flags, system

[[nodiscard]] bool SkipBytes(GunzipContext& ctx, unsigned count) {
  for (; count > 0; --count) {
    if (NextInputByte(ctx) < 0) return false;
  }
  return true;
}

[[nodiscard]] bool SkipThroughZero(GunzipContext& ctx) {
  for (;;) {
    int b = NextInputByte(ctx);
    if (b < 0) return false;
    if (b == 0) return true;
  }
}

// The rest of a gzip header after the magic bytes, up to the deflate data.
[[nodiscard]] int SkipGzipHeader(GunzipContext& ctx) {
  int method = NextInputByte(ctx);
  if (method < 0) return kGunzipBufError;
  if (method != kMethodDeflate) {
    return DataError(ctx, "unknown compression method");
  }
  int flags = NextInputByte(ctx);
  if (flags < 0 || !SkipBytes(ctx, kHeaderSkipBytes)) return kGunzipBufError;
  if ((flags & kFlagsReserved) != 0) {
    return DataError(ctx, "unknown header flags set");
  }
  if ((flags & kFlagExtra) != 0) {
    int lo = NextInputByte(ctx);
    int hi = lo < 0 ? -1 : NextInputByte(ctx);
    if (hi < 0 || !SkipBytes(ctx, static_cast<unsigned>(lo | (hi << 8)))) return kGunzipBufError;
  }
  if ((flags & kFlagName) != 0 && !SkipThroughZero(ctx)) return kGunzipBufError;
  if ((flags & kFlagComment) != 0 && !SkipThroughZero(ctx)) return kGunzipBufError;
  if ((flags & kFlagHeaderCrc) != 0 && !SkipBytes(ctx, 2)) return kGunzipBufError;
  return kGunzipOk;
}

[[nodiscard]] int DecodeMembers(GunzipContext& ctx) {
  bool firstMember = true;
  for (;;) {
    if (DecompressCancel.load() != 0) return kGunzipCancelled;

    int b1 = NextInputByte(ctx);
    if (b1 < 0) return EndOfInputResult(ctx);  // empty input, or the end after whole members
    int b2 = b1 == kMagic1 ? NextInputByte(ctx) : -1;
    if (b2 < 0 && ctx.errorNumber != 0) return kGunzipBufError;
    if (b2 != kMagicGzip && b2 != kMagicCompress) {
      DataError(ctx, "incorrect header check");
      return firstMember ? kGunzipDataError : kGunzipTrailingGarbage;
    }
    firstMember = false;
    if (b2 == kMagicCompress) {  // nothing may follow it
      return !FlushOutput(ctx) ? kGunzipBufError : DecodeLzw(ctx);
    }

    int ret = SkipGzipHeader(ctx);
    if (ret == kGunzipOk) ret = InflateMember(ctx);
    if (ret != kGunzipOk) return ret;
  }
}

}  // namespace

int DecompressStream(GunzipContext& ctx) {
  int ret = DecodeMembers(ctx);
  // The last block goes out once the whole input is known to be good.
  if ((ret == kGunzipOk || ret == kGunzipTrailingGarbage) && !FinishOutput(ctx)) {
    return kGunzipBufError;
  }
  return ret;
}

}  // namespace kivo
