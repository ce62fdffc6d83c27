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
constexpr unsigned kCodesPerGroup = 8;

// Where the decoder stands in the code stream.
struct BitReader {
  unsigned remainder = 0;     // unused high bits of the last byte read
  unsigned bitsLeft = 0;      // how many
  unsigned codesInGroup = 0;  // codes read from the current group
};

// Drops the unused bits and the bytes of the current group not read yet. Bytes are
// read only as codes need them, so n codes of the group have taken ceil(n*bits/8).
void SkipToGroupEnd(GunzipContext& ctx, BitReader& in, unsigned bits) {
  unsigned unread =
      in.codesInGroup == 0 ? 0 : bits - (in.codesInGroup * bits + 7) / 8;
  for (; unread > 0; --unread) {
    if (NextInputByte(ctx) < 0) break;  // the next read sees the end again
  }
  in = BitReader{};
}

unsigned StringLength(const GunzipContext& ctx, unsigned code) {
  return code < kLiterals ? 1 : ctx.length[code];
}

// Writes the string of code (or, when pending, of prev followed by its own first
// byte) backwards into out[0, len): the table holds each string last byte first.
// Exactly len bytes are written whatever the table holds (prefix links always stay
// inside the table); returns the string's first byte, or -1 when the chain did not
// end on a literal after len bytes (a table that does not hold together).
[[nodiscard]] int WriteString(const GunzipContext& ctx, unsigned code, bool pending, unsigned prev,
                unsigned char finalByte, unsigned char* out, unsigned len) {
  if (len < (pending ? 2u : 1u)) return -1;
  unsigned char* p = out + len;
  unsigned links = len - 1;
  if (pending) {
    *--p = finalByte;
    code = prev;
    --links;
  }
  for (; links > 0; --links) {
    *--p = ctx.suffix[code];
    code = ctx.prefix[code];
  }
  if (code >= kLiterals) return -1;
  *--p = static_cast<unsigned char>(code);
  return static_cast<int>(code);
}

}  // namespace

int DecodeLzw(GunzipContext& ctx) {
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
  BitReader in{static_cast<unsigned>(second) >> 1, 7, 1};

  for (;;) {
    if (last >= mask && bits < maxBits) {
      SkipToGroupEnd(ctx, in, bits);
      ++bits;
      mask = mask * 2 + 1;
    }

    int byte = NextInputByte(ctx);
    if (byte < 0) {
      // The end of the input between codes is the end of the stream.
      if (outPos > 0 && !WriteOutput(ctx, ctx.outBuf, outPos)) return kGunzipBufError;
      return EndOfInputResult(ctx);
    }
    unsigned acc = in.remainder | (static_cast<unsigned>(byte) << in.bitsLeft);
    in.bitsLeft += 8;
    if (in.bitsLeft < bits) {
      byte = NextInputByte(ctx);
      if (byte < 0) return kGunzipBufError;
      acc |= static_cast<unsigned>(byte) << in.bitsLeft;
      in.bitsLeft += 8;
    }
    const unsigned code = acc & mask;
    in.remainder = acc >> bits;
    in.bitsLeft -= bits;
    in.codesInGroup = (in.codesInGroup + 1) % kCodesPerGroup;

    if (blockMode && code == kClearCode) {
      SkipToGroupEnd(ctx, in, bits);
      bits = kMinBits;
      mask = (1u << kMinBits) - 1;
      last = kLiterals - 1;
      continue;
    }

    // A code above the last entry may only be the entry being defined: the previous
    // string followed by its own first byte.
    const bool pending = code > last;
    if (pending && (code != last + 1 || prev > last)) return DataError(ctx, "invalid lzw code");
    const unsigned len = pending ? StringLength(ctx, prev) + 1 : StringLength(ctx, code);

    if (outPos + len > kGunzipOutputBytes) {
      if (!WriteOutput(ctx, ctx.outBuf, outPos)) return kGunzipBufError;
      outPos = 0;
    }
    if (len <= kGunzipOutputBytes) {
      int head = WriteString(ctx, code, pending, prev, finalByte, ctx.outBuf + outPos, len);
      if (head < 0) return DataError(ctx, "invalid lzw code");
      finalByte = static_cast<unsigned char>(head);
      outPos += len;
    } else {
      // Longer than the output buffer: built in the match stack, written at once.
      if (len > kLzwMatchBytes) return DataError(ctx, "invalid lzw code");
      int head = WriteString(ctx, code, pending, prev, finalByte, ctx.match, len);
      if (head < 0) return DataError(ctx, "invalid lzw code");
      finalByte = static_cast<unsigned char>(head);
      if (!WriteOutput(ctx, ctx.match, len)) return kGunzipBufError;
    }

    if (last < mask) {
      ++last;
      ctx.prefix[last] = static_cast<std::uint16_t>(prev);
      ctx.suffix[last] = finalByte;
      ctx.length[last] = static_cast<std::uint16_t>(StringLength(ctx, prev) + 1);
    }
    prev = code;
  }
}

}  // namespace kivo
