#include "archive/GunzipContext.h"

#include <new>

namespace kivo {

std::unique_ptr<GunzipContext> GunzipContext::Create() {
  return std::unique_ptr<GunzipContext>(new (std::nothrow) GunzipContext());
}

GunzipContext::~GunzipContext() { EndInflate(); }

void GunzipContext::Attach(int inputFd, int outputFd, std::uint64_t inputSize) {
  inFd = inputFd;
  outFd = outputFd;
  inSize = inputSize;
  next = nullptr;
  avail = 0;
  check = false;
  writeFailed = false;
  errorNumber = 0;
  strm.msg = nullptr;
}

bool GunzipContext::BeginInflate() {
  if (inflateReady) return true;
  strm = z_stream{};  // default allocation functions
  inflateReady = inflateBackInit(&strm, kInflateWindowBits, match) == Z_OK;
  return inflateReady;
}

void GunzipContext::EndInflate() {
  if (!inflateReady) return;
  inflateBackEnd(&strm);
  inflateReady = false;
}

}  // namespace kivo
