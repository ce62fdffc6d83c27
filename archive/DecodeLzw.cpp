// The Unix compress format: variable-width LZW codes, least significant bit first,
// packed in groups of `width` bytes (eight codes per group). A width change or a
// clear code ends the current group: its unused bytes are skipped.
#include "archive/Decompress.h"

namespace kivo {
namespace {

constexpr int kFlagsReserved = 0x60;
constexpr int kFlagBlockMode = 0x80;
constexpr int kMaxBitsMask = 0x1F;
constexpr unsigned kMinBits = 9;
constexpr unsigned kMaxBits = 16;
constexpr unsigned kClearCode = 256;
constexpr unsigned kLiterals = 256;

// Where the decoder stands in the code stream.
struct BitReader {
  unsigned remainder = 0;  // unused high bits of the last byte read
  unsigned bitsLeft = 0;   // how many
  unsigned groupLeft = 0;  // bytes left in the current group
};

void SkipToGroupEnd(GunzipContext& ctx, BitReader& in) {
  in.remainder = 0;
  in.bitsLeft = 0;
  while (in.groupLeft > 0) {
    if (NextInputByte(ctx) < 0) break;  // the next read sees the end again
    --in.groupLeft;
  }
  in.groupLeft = 0;
}

}  // namespace

int DecodeLzw(GunzipContext& ctx) {
  ctx.check = false;

  int flags = NextInputByte(ctx);
  if (flags < 0) return kGunzipBufError;
  if ((flags & kFlagsReserved) != 0) return DataError(ctx, "unknown lzw flags set");
  unsigned maxBits = static_cast<unsigned>(flags) & kMaxBitsMask;
  if (maxBits < kMinBits || maxBits > kMaxBits) return DataError(ctx, "lzw bits out of range");
  if (maxBits == kMinBits) maxBits = kMinBits + 1;  // compress writes 9 but means 10
  const bool blockMode = (flags & kFlagBlockMode) != 0;

  unsigned bits = kMinBits;
  unsigned mask = (1u << kMinBits) - 1;
  unsigned last = blockMode ? kClearCode : kLiterals - 1;

  // The first code is a literal: its eight low bits are the first byte.
  int first = NextInputByte(ctx);
  if (first < 0) return EndOfInputResult(ctx);  // a stream without codes
  unsigned prev = static_cast<unsigned>(first);
  unsigned char finalByte = static_cast<unsigned char>(first);
  unsigned outPos = 0;
  ctx.outBuf[outPos++] = finalByte;
  int second = NextInputByte(ctx);
  if (second < 0) return kGunzipBufError;
  if ((second & 1) != 0) return DataError(ctx, "invalid lzw code");
  BitReader in{static_cast<unsigned>(second) >> 1, 7, kMinBits - 2};

  for (;;) {
    if (last >= mask && bits < maxBits) {
      SkipToGroupEnd(ctx, in);
      ++bits;
      mask = mask * 2 + 1;
    }
    if (in.groupLeft == 0) in.groupLeft = bits;

    int byte = NextInputByte(ctx);
    if (byte < 0) {
      // The end of the input between codes is the end of the stream.
      if (outPos > 0 && WriteOutput(ctx, ctx.outBuf, outPos) != 0) return kGunzipBufError;
      return EndOfInputResult(ctx);
    }
    --in.groupLeft;
    unsigned acc = in.remainder | (static_cast<unsigned>(byte) << in.bitsLeft);
    in.bitsLeft += 8;
    if (in.bitsLeft < bits) {
      byte = NextInputByte(ctx);
      if (byte < 0) return kGunzipBufError;
      if (in.groupLeft > 0) --in.groupLeft;
      acc |= static_cast<unsigned>(byte) << in.bitsLeft;
      in.bitsLeft += 8;
    }
    unsigned code = acc & mask;
    in.remainder = acc >> bits;
    in.bitsLeft -= bits;

    if (blockMode && code == kClearCode) {
      SkipToGroupEnd(ctx, in);
      bits = kMinBits;
      mask = (1u << kMinBits) - 1;
      last = kLiterals - 1;
      continue;
    }

    if (code < kLiterals) {
      // A literal: the most common code where the data does not repeat.
      finalByte = static_cast<unsigned char>(code);
      if (last < mask) {
        ++last;
        ctx.prefix[last] = static_cast<std::uint16_t>(prev);
        ctx.suffix[last] = finalByte;
      }
      prev = code;
      ctx.outBuf[outPos++] = finalByte;
      if (outPos == kGunzipOutputBytes) {
        if (WriteOutput(ctx, ctx.outBuf, outPos) != 0) return kGunzipBufError;
        outPos = 0;
      }
      continue;
    }

    // Push the string of the code, last byte first.
    const unsigned thisCode = code;
    std::size_t depth = 0;
    if (code > last) {
      // Only the entry being defined may be used: the previous string plus its own
      // first byte.
      if (code != last + 1 || prev > last) return DataError(ctx, "invalid lzw code");
      ctx.match[depth++] = finalByte;
      code = prev;
    }
    while (code >= kLiterals) {
      if (depth >= kLzwMatchBytes - 1) return DataError(ctx, "invalid lzw code");
      ctx.match[depth++] = ctx.suffix[code];
      code = ctx.prefix[code];
    }
    finalByte = static_cast<unsigned char>(code);
    ctx.match[depth++] = finalByte;

    if (last < mask) {
      ++last;
      ctx.prefix[last] = static_cast<std::uint16_t>(prev);
      ctx.suffix[last] = finalByte;
    }
    prev = thisCode;

    // The string, first byte first, into the output buffer.
    while (depth > 0) {
      std::size_t room = kGunzipOutputBytes - outPos;
      std::size_t n = depth < room ? depth : room;
      unsigned char* out = ctx.outBuf + outPos;
      const unsigned char* from = ctx.match + depth;
      for (std::size_t i = 0; i < n; ++i) out[i] = *--from;
      depth -= n;
      outPos += static_cast<unsigned>(n);
      if (outPos == kGunzipOutputBytes) {
        if (WriteOutput(ctx, ctx.outBuf, outPos) != 0) return kGunzipBufError;
        outPos = 0;
      }
    }
  }
}

}  // namespace kivo
