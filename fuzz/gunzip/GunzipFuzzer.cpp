// Feeds arbitrary bytes to the decompressor as an input file: the gzip member parser,
// the inflater with its trailer reading and zlib's naming of damage, and the LZW
// decoder must neither crash nor read or write out of bounds, whatever the header
// fields, code widths and codes claim. Output goes to /dev/null.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/Decompress.h"

namespace {

// A descriptor closed when the input is done.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Descriptor in(::memfd_create("gunzip-fuzz-input", MFD_CLOEXEC));
  Descriptor out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (in.Get() < 0 || out.Get() < 0) return 0;
  if (size > 0 && ::write(in.Get(), data, size) != static_cast<ssize_t>(size)) return 0;
  if (::lseek(in.Get(), 0, SEEK_SET) != 0) return 0;

  // One context for every input, as Attach allows: a fresh one per input would spend
  // most of the time faulting in its buffers.
  static std::unique_ptr<kivo::GunzipContext> ctx = kivo::GunzipContext::Create();
  if (!ctx || !ctx->BeginInflate()) return 0;
  ctx->Attach(in.Get(), out.Get(), size);
  ctx->bytesRead = 0;
  ctx->lastPercent = 0;
  int ret = kivo::DecompressStream(*ctx);
  // A data error always says why.
  if (ret == kivo::kGunzipDataError && ctx->strm.msg == nullptr) __builtin_trap();
  return 0;
}
