// The gzip member loop: header, inflateBack over the member's deflate data, trailer.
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

unsigned ZlibIn(void* desc, unsigned char** data) {
  return ReadInput(*static_cast<GunzipContext*>(desc), data);
}

int ZlibOut(void* desc, unsigned char* data, unsigned len) {
  return WriteOutput(*static_cast<GunzipContext*>(desc), data, len);
}

bool SkipBytes(GunzipContext& ctx, unsigned count) {
  for (; count > 0; --count) {
    if (NextInputByte(ctx) < 0) return false;
  }
  return true;
}

bool SkipThroughZero(GunzipContext& ctx) {
  for (;;) {
    int b = NextInputByte(ctx);
    if (b < 0) return false;
    if (b == 0) return true;
  }
}

// Reads a little-endian 32-bit value; false at the end of the input.
bool ReadLe32(GunzipContext& ctx, std::uint32_t* value) {
  std::uint32_t v = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    int b = NextInputByte(ctx);
    if (b < 0) return false;
    v |= static_cast<std::uint32_t>(b) << shift;
  }
  *value = v;
  return true;
}

// The rest of a gzip header after the magic bytes, up to the deflate data.
int SkipGzipHeader(GunzipContext& ctx) {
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

// Inflates one member's deflate data and checks its trailer.
int InflateMember(GunzipContext& ctx) {
  ctx.check = true;
  ctx.crc = crc32(0L, Z_NULL, 0);
  ctx.outLength = 0;
  ctx.strm.next_in = const_cast<unsigned char*>(ctx.next);
  ctx.strm.avail_in = ctx.avail;
  int ret = inflateBack(&ctx.strm, ZlibIn, &ctx, ZlibOut, &ctx);
  if (ret != Z_STREAM_END) return ret;
  ctx.next = ctx.strm.next_in;
  ctx.avail = ctx.strm.avail_in;

  std::uint32_t crc = 0;
  if (!ReadLe32(ctx, &crc)) return kGunzipBufError;
  if (crc != static_cast<std::uint32_t>(ctx.crc)) {
    return DataError(ctx, "incorrect data check");
  }
  std::uint32_t length = 0;
  if (!ReadLe32(ctx, &length)) return kGunzipBufError;
  if (length != ctx.outLength) {
    return DataError(ctx, "incorrect length check");
  }
  return kGunzipOk;
}

}  // namespace

int DecompressStream(GunzipContext& ctx) {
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
    if (b2 == kMagicCompress) return DecodeLzw(ctx);  // nothing may follow it

    int ret = SkipGzipHeader(ctx);
    if (ret == kGunzipOk) ret = InflateMember(ctx);
    if (ret != kGunzipOk) return ret;
  }
}

}  // namespace kivo
