// One file in, one file out: opens both, runs the decoder and reports the outcome on
// stderr. The output survives only a success; the input is deleted only then.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "archive/Decompress.h"
#include "archive/FileHandle.h"

namespace kivo {
namespace {

std::string SystemText(int errorNumber) {
  char text[256];
  return ::strerror_r(errorNumber, text, sizeof text);  // the GNU variant
}

}  // namespace

int DecompressFile(GunzipContext& ctx, const char* inPath, const char* outPath) {
  FileHandle in(::open(inPath, O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) {
    std::fprintf(stderr, "gun cannot open %s\n", inPath);
    return 0;
  }
  FileHandle out(::open(outPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.Get() < 0) {
    in.Close();
    std::fprintf(stderr, "gun cannot create %s\n", outPath);
    return 0;
  }

  ctx.bytesRead = 0;
  ctx.lastPercent = 0;
  struct stat st {};
  if (::fstat(in.Get(), &st) != 0 || st.st_size < 0 ||
      static_cast<std::uint64_t>(st.st_size) > std::numeric_limits<std::uint32_t>::max()) {
    std::fprintf(stderr, "gun cannot stat %s\n", inPath);
    return 0;  // the new, empty output stays
  }
  ctx.Attach(in.Get(), out.Get(), static_cast<std::uint32_t>(st.st_size));

  int ret = DecompressStream(ctx);
  if (!out.Close() && (ret == kGunzipOk || ret == kGunzipTrailingGarbage)) {
    // Data the system could not store is a failed write, not a success.
    ctx.writeFailed = true;
    ctx.errorNumber = errno;
    ret = kGunzipBufError;
  }
  in.Close();
  ctx.inFd = -1;  // the failure marks stay for the message below
  ctx.outFd = -1;

  switch (ret) {
    case kGunzipOk:
    case kGunzipTrailingGarbage:
      ::unlink(inPath);
      if (ret == kGunzipTrailingGarbage) {
        std::fprintf(stderr, "gun warning: trailing garbage ignored in %s\n", inPath);
      }
      return 0;
    case kGunzipDataError:
      ::unlink(outPath);
      std::fprintf(stderr, "gun data error on %s: %s\n", inPath,
                   ctx.strm.msg != nullptr ? ctx.strm.msg : "unknown error");
      return 0;
    case kGunzipNoMemory:
      ::unlink(outPath);
      std::fprintf(stderr, "gun out of memory error--aborting\n");
      return 1;
    case kGunzipBufError:
      ::unlink(outPath);
      if (ctx.writeFailed) {
        std::fprintf(stderr, "gun write error on %s: %s\n", outPath,
                     SystemText(ctx.errorNumber).c_str());
      } else if (ctx.errorNumber != 0) {
        std::fprintf(stderr, "gun read error on %s: %s\n", inPath,
                     SystemText(ctx.errorNumber).c_str());
      } else {
        std::fprintf(stderr, "gun unexpected end of file on %s\n", inPath);
      }
      return 0;
    default:  // cancellation and anything zlib should never return
      ::unlink(outPath);
      std::fprintf(stderr, "gun internal error--aborting\n");
      return 1;
  }
}

}  // namespace kivo
