// Writes SIZE MiB of data shaped like a firmware image to stdout: 64 KiB blocks that
// are either empty (zeros), text-like (a small vocabulary, compresses well) or noise
// (already-compressed partitions, does not compress), in a fixed pseudo-random mix.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t kBlock = 64 * 1024;

struct XorShift {
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  std::uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

void FillText(XorShift& rng, unsigned char* p) {
  static const char* kWords[] = {"system ", "vendor ", "boot ",  "modem ",  "cache ",
                                 "0x0000 ", "init ",   "lib64 ", "config ", "\n"};
  std::size_t i = 0;
  while (i < kBlock) {
    const char* w = kWords[rng.Next() % 10];
    while (*w != '\0' && i < kBlock) p[i++] = static_cast<unsigned char>(*w++);
  }
}

bool WriteAll(const unsigned char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::atol(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: %s SIZE_MIB > file\n", argv[0]);
    return 2;
  }
  const std::size_t blocks = static_cast<std::size_t>(std::atol(argv[1])) * 16;
  XorShift rng;
  std::vector<unsigned char> block(kBlock);
  for (std::size_t b = 0; b < blocks; ++b) {
    unsigned kind = static_cast<unsigned>(rng.Next() % 10);
    if (kind < 3) {
      std::fill(block.begin(), block.end(), 0);
    } else if (kind < 6) {
      FillText(rng, block.data());
    } else {
      for (std::size_t i = 0; i < kBlock; i += 8) {
        std::uint64_t v = rng.Next();
        for (int k = 0; k < 8; ++k) block[i + k] = static_cast<unsigned char>(v >> (8 * k));
      }
    }
    if (!WriteAll(block.data(), kBlock)) return 1;
  }
  return 0;
}
