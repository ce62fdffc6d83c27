// One gzip member's deflate data through ISA-L's inflater, into the output block,
// then the member's trailer: CRC-32 and length, both checked.
#include "archive/Decompress.h"

namespace kivo {
namespace {

constexpr unsigned kTrailerBytes = 8;  // CRC-32, then the length modulo 2^32

std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The trailer after the deflate data. ISA-L reads its input ahead into a bit buffer
// and keeps what it read past the data's end there: the bits that pad the last byte,
// then whole bytes that belong to the trailer (at most eight). The rest comes from
// the input. False at the end of the input.
[[nodiscard]] bool ReadTrailer(GunzipContext& ctx, unsigned char* trailer) {
  const inflate_state& st = ctx.isal;
  unsigned have = 0;
  if (st.read_in_length > 0) {
    const auto buffered = static_cast<unsigned>(st.read_in_length);
    const std::uint64_t bytes = st.read_in >> (buffered % 8);
    for (; have < buffered / 8 && have < kTrailerBytes; ++have) {
      trailer[have] = static_cast<unsigned char>(bytes >> (8 * have));
    }
  }
  for (; have < kTrailerBytes; ++have) {
    int b = NextInputByte(ctx);
    if (b < 0) return false;
    trailer[have] = static_cast<unsigned char>(b);
  }
  return true;
}

// Decodes the deflate data into the output block, writing each block once it is full.
int InflateData(GunzipContext& ctx, std::uint64_t dataOffset) {
  inflate_state& st = ctx.isal;
  isal_inflate_reset(&st);
  st.crc_flag = ISAL_GZIP_NO_HDR;  // CRC-32 of the output in st.crc, trailer left to us
  st.next_in = const_cast<unsigned char*>(ctx.next);
  st.avail_in = ctx.avail;
  while (st.block_state != ISAL_BLOCK_FINISH) {
    if (st.avail_in == 0) {
      unsigned char* data = nullptr;
      const unsigned got = ReadInput(ctx, &data);
      if (got == 0) return kGunzipBufError;  // cut short, or a read failed
      st.next_in = data;
      st.avail_in = got;
    }
    if (ctx.outPending == kGunzipBlockBytes && !FlushOutput(ctx)) return kGunzipBufError;
    unsigned char* const out = ctx.outBlock.get() + ctx.outPending;
    st.next_out = out;
    st.avail_out = static_cast<std::uint32_t>(kGunzipBlockBytes - ctx.outPending);
    const std::uint32_t inBefore = st.avail_in;
    const int ret = isal_inflate(&st);
    const auto produced = static_cast<std::size_t>(st.next_out - out);
    ctx.outPending += produced;
    if (ret < 0) return DataError(ctx, DeflateErrorText(ctx, dataOffset, ret));
    // The inflater returns when its input is used up, its output is full or the
    // member has ended; anything else would loop for ever.
    if (ret != ISAL_DECOMP_OK || (st.block_state != ISAL_BLOCK_FINISH && st.avail_in != 0 &&
                                  st.avail_in == inBefore && produced == 0)) {
      return kGunzipInternalError;
    }
  }
  ctx.next = st.next_in;
  ctx.avail = st.avail_in;
  return kGunzipOk;
}

}  // namespace

int InflateMember(GunzipContext& ctx) {
  const std::uint64_t dataOffset = ctx.bytesRead - ctx.avail;
  int ret = InflateData(ctx, dataOffset);
  if (ret != kGunzipOk) return ret;

  unsigned char trailer[kTrailerBytes];
  if (!ReadTrailer(ctx, trailer)) return kGunzipBufError;
  if (Le32(trailer) != ctx.isal.crc) return DataError(ctx, "incorrect data check");
  // total_out counts modulo 2^32, as the trailer does.
  if (Le32(trailer + 4) != ctx.isal.total_out) return DataError(ctx, "incorrect length check");
  return kGunzipOk;
}

}  // namespace kivo
