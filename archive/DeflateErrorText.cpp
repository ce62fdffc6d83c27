// Names what is wrong with damaged deflate data in zlib's words: ISA-L only says which
// kind of fault it met, so the member is decoded once more by zlib, output discarded,
// from where its data began, and zlib's message is taken.
#include "archive/Decompress.h"
#include "platform/FileRead.h"

namespace kivo {
namespace {

// Input for the second decoding: plain refills, no progress (it would go backwards).
// A failed read ends the input; what came before it is still delivered.
unsigned ReplayIn(void* desc, unsigned char** data) {
  GunzipContext& ctx = *static_cast<GunzipContext*>(desc);
  *data = ctx.inBuf;
  return static_cast<unsigned>(platform::ReadPiece(ctx.inFd, ctx.inBuf, kGunzipInputBytes).count);
}

int DiscardOut(void*, unsigned char*, unsigned) { return 0; }

// For an input that cannot be read again (a pipe), or data zlib takes as valid.
const char* IsalText(int isalError) {
  switch (isalError) {
    case ISAL_INVALID_BLOCK:
      return "invalid deflate block";
    case ISAL_INVALID_SYMBOL:
      return "invalid deflate code";
    case ISAL_INVALID_LOOKBACK:
      return "invalid distance too far back";
    default:
      return "invalid deflate data";
  }
}

}  // namespace

const char* DeflateErrorText(GunzipContext& ctx, std::uint64_t dataOffset, int isalError) {
  if (!ctx.inflateReady || platform::SeekTo(ctx.inFd, dataOffset) != 0) {
    return IsalText(isalError);
  }
  ctx.strm.next_in = nullptr;
  ctx.strm.avail_in = 0;
  ctx.strm.msg = nullptr;
  const int ret = inflateBack(&ctx.strm, ReplayIn, &ctx, DiscardOut, nullptr);
  ctx.avail = 0;  // the buffer now holds the replay's bytes; the member has failed
  if (ret == Z_DATA_ERROR && ctx.strm.msg != nullptr) return ctx.strm.msg;
  return IsalText(isalError);
}

}  // namespace kivo
