// One file in, one file out: opens both, runs the decoder and reports the outcome on
// stderr and to the caller. The output survives only a success; the input is deleted
// only then.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "archive/Decompress.h"
#include "platform/File.h"
#include "platform/WritableFile.h"

namespace kivo {
namespace {

std::string SystemText(int errorNumber) {
  char text[256];
  return ::strerror_r(errorNumber, text, sizeof text);  // the GNU variant
}

// Writes the outcome's line on stderr and returns the outcome carrying it.
__attribute__((format(printf, 2, 3))) DecompressOutcome Report(DecompressStatus status,
                                                               const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string line(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(line.data(), line.size() + 1, format, again);
  va_end(again);
  std::fprintf(stderr, "%s\n", line.c_str());
  return DecompressOutcome{status, std::move(line)};
}

}  // namespace

DecompressOutcome DecompressFile(GunzipContext& ctx, const char* inPath, const char* outPath) {
  platform::File in;
  if (in.OpenAllowingFolder(inPath) != 0) return Report(DecompressStatus::kFailed, "gun cannot open %s", inPath);
  // The size is asked for before the output exists, so that nothing is left behind
  // when it cannot be had.
  const std::int64_t size = in.Size();
  if (size < 0) return Report(DecompressStatus::kFailed, "gun cannot stat %s", inPath);
  platform::WritableFile out;
  if (out.Create(outPath) != 0) {
    return Report(DecompressStatus::kFailed, "gun cannot create %s", outPath);
  }

  ctx.bytesRead = 0;
  ctx.lastPercent = 0;
  ctx.Attach(in.Descriptor(), out.Descriptor(), static_cast<std::uint64_t>(size));

  int ret = DecompressStream(ctx);
  const int closeError = out.Close();
  if (closeError != 0 && (ret == kGunzipOk || ret == kGunzipTrailingGarbage)) {
    // Data the system could not store is a failed write, not a success.
    ctx.writeFailed = true;
    ctx.errorNumber = closeError;
    ret = kGunzipBufError;
  }
  in.Close();
  ctx.inFd = -1;  // the failure marks stay for the message below
  ctx.outFd = -1;

  if (ret == kGunzipOk || ret == kGunzipTrailingGarbage) {
    ::unlink(inPath);
    if (ret == kGunzipOk) return DecompressOutcome{DecompressStatus::kSucceeded, {}};
    return Report(DecompressStatus::kSucceeded, "gun warning: trailing garbage ignored in %s",
                  inPath);
  }
  ::unlink(outPath);
  switch (ret) {
    case kGunzipDataError:
      return Report(DecompressStatus::kFailed, "gun data error on %s: %s", inPath,
                    ctx.strm.msg != nullptr ? ctx.strm.msg : "unknown error");
    case kGunzipNoMemory:
      return Report(DecompressStatus::kFailed, "gun out of memory error--aborting");
    case kGunzipBufError:
      if (ctx.writeFailed) {
        return Report(DecompressStatus::kFailed, "gun write error on %s: %s", outPath,
                      SystemText(ctx.errorNumber).c_str());
      }
      if (ctx.errorNumber != 0) {
        return Report(DecompressStatus::kFailed, "gun read error on %s: %s", inPath,
                      SystemText(ctx.errorNumber).c_str());
      }
      return Report(DecompressStatus::kFailed, "gun unexpected end of file on %s", inPath);
    case kGunzipCancelled:
      return Report(DecompressStatus::kCancelled, "gun internal error--aborting");
    default:  // anything the inflater should never return
      return Report(DecompressStatus::kFailed, "gun internal error--aborting");
  }
}

}  // namespace kivo
