// The decompressor of compressed firmware files: gzip (one or more members, inflated
// by ISA-L) and the Unix compress format (LZW).
//
// Every function works on one GunzipContext and runs on the thread that owns it.
// DecompressFile reports each outcome as one line on stderr and as a
// DecompressOutcome; the others return the result codes below (zlib's values where zlib has them).
#pragma once

#include "archive/DecompressOutcome.h"
#include "archive/GunzipContext.h"

namespace kivo {

// Result codes (zlib's values, as zlib once produced them).
enum GunzipResult : int {
  kGunzipOk = Z_OK,                 // 0
  kGunzipTrailingGarbage = Z_ERRNO, // -1: bytes after a complete member
  kGunzipDataError = Z_DATA_ERROR,  // -3: ctx.strm.msg says why
  kGunzipNoMemory = Z_MEM_ERROR,    // -4
  kGunzipBufError = Z_BUF_ERROR,    // -5: input ended early, or a read or write failed
  kGunzipCancelled = -10,
  kGunzipInternalError = Z_STREAM_ERROR,  // -2: the inflater stalled
};

// Decompresses inPath into outPath (created or truncated, mode 0666 before umask).
// ctx must have begun inflating (BeginInflate). On success (trailing garbage
// included) the input is deleted and the output is complete; on every other outcome
// no output is left (one created is deleted) and the input stays. Writes exactly one
// line to stderr for every outcome but a clean success, and returns that line as the
// outcome's reason. A cancel shows as kCancelled (DecompressCancel, looked at before
// each gzip member).
[[nodiscard]] DecompressOutcome DecompressFile(GunzipContext& ctx, const char* inPath, const char* outPath);

// Decodes gzip members from ctx.inFd into ctx.outFd (an empty file, or an output
// that cannot seek) until the input ends. Looks at DecompressCancel before each
// member. Everything decoded has been written when it returns kGunzipOk or
// kGunzipTrailingGarbage.
[[nodiscard]] int DecompressStream(GunzipContext& ctx);

// Decodes one gzip member's deflate data (the header has been read) and checks its
// trailer. The output collects in ctx's output block; full blocks are written.
[[nodiscard]] int InflateMember(GunzipContext& ctx);

// zlib's text for damaged deflate data that ISA-L refused with isalError: the member
// (its data beginning at dataOffset in the input) is decoded again by zlib when the
// input can seek, else a text for ISA-L's kind of fault. Moves the input's position.
const char* DeflateErrorText(GunzipContext& ctx, std::uint64_t dataOffset, int isalError);

// Decodes a compress (LZW) stream whose two magic bytes have been consumed.
[[nodiscard]] int DecodeLzw(GunzipContext& ctx);

// Refills the input buffer from ctx.inFd: up to 32768 bytes, fewer only at the end of
// the file. Returns the bytes now buffered (at *data), 0 at the end or after a read
// error (errno kept in ctx.errorNumber). Sends the progress after every refill.
[[nodiscard]] unsigned ReadInput(GunzipContext& ctx, unsigned char** data);

// Percent of an input of inSize bytes that bytesRead stands for, 0 to 100 (100 when
// more was read than the size said: the file grew meanwhile). Exact for any size.
int InputPercent(std::uint64_t bytesRead, std::uint64_t inSize);

// Writes len bytes to ctx.outFd. False on a write failure (ctx.writeFailed set).
[[nodiscard]] bool WriteOutput(GunzipContext& ctx, const unsigned char* data, std::size_t len);

// Writes the gzip path's pending output block and empties it: runs of whole pages of
// zeros are skipped with lseek (the output must start empty), the rest written.
// False on a write failure (ctx.writeFailed set).
[[nodiscard]] bool FlushOutput(GunzipContext& ctx);

// FlushOutput, then gives the file its full size when it ends in a skipped gap.
[[nodiscard]] bool FinishOutput(GunzipContext& ctx);

// The next input byte, refilling as needed; -1 at the end of the input.
[[nodiscard]] inline int NextInputByte(GunzipContext& ctx) {
  if (ctx.avail == 0) {
    unsigned char* data = nullptr;
    ctx.avail = ReadInput(ctx, &data);
    ctx.next = data;
    if (ctx.avail == 0) return -1;
  }
  --ctx.avail;
  return *ctx.next++;
}

// Records why the data is bad (DecompressFile prints it) and returns kGunzipDataError.
inline int DataError(GunzipContext& ctx, const char* text) {
  ctx.strm.msg = const_cast<char*>(text);  // zlib's field is not const; never written
  return kGunzipDataError;
}

// What the end of the input means where a stream may end: success, unless the input
// "ended" because a read failed.
inline int EndOfInputResult(const GunzipContext& ctx) {
  return ctx.errorNumber != 0 ? kGunzipBufError : kGunzipOk;
}

}  // namespace kivo
