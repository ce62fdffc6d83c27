/*
 * Builds and resets the state of one decompression. Create allocates the context with its aligned,
 * zeroed output block. Attach points the context at a pair of files and clears what the previous
 * file left. BeginInflate and EndInflate bracket zlib's back-end stream and ISA-L's inflater, and
 * the destructor ends them too.
 */
#include "archive/GunzipContext.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/PathInfo.h"

namespace kivo {

void GunzipContext::FreeBlock::operator()(unsigned char* p) const { std::free(p); }

std::unique_ptr<GunzipContext> GunzipContext::Create() {
  // Value-initialised: the arrays are zeroed too.
  std::unique_ptr<GunzipContext> ctx(new (std::nothrow) GunzipContext());
  if (!ctx) return ctx;
  ctx->outBlock.reset(
      static_cast<unsigned char*>(std::aligned_alloc(kGunzipBlockAlign, kGunzipBlockBytes)));
  // Failing the block allocation drops the whole context, so a non-null result always has its
  // block.
  if (!ctx->outBlock) return nullptr;
  std::memset(ctx->outBlock.get(), 0, kGunzipBlockBytes);
  return ctx;
}

GunzipContext::~GunzipContext() { EndInflate(); }

void GunzipContext::Attach(int inputFd, int outputFd, std::uint64_t inputSize) {
  inFd = inputFd;
  outFd = outputFd;
  inSize = inputSize;
  next = nullptr;
  avail = 0;
  outPending = 0;
  outHole = false;
  // Gaps only in a regular file: a device or pipe gets every byte.
  outSeekable = platform::IsRegularFile(outputFd);
  writeFailed = false;
  errorNumber = 0;
  strm.msg = nullptr;
}

bool GunzipContext::BeginInflate() {
  // A second call keeps the existing streams rather than resetting them.
  if (inflateReady) return true;
  strm = z_stream{};  // default allocation functions
  inflateReady = inflateBackInit(&strm, kInflateWindowBits, match) == Z_OK;
  if (inflateReady) isal_inflate_init(&isal);
  return inflateReady;
}

void GunzipContext::EndInflate() {
  if (!inflateReady) return;
  inflateBackEnd(&strm);
  inflateReady = false;
}

}  // namespace kivo
