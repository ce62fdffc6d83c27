// Writes SIZE MiB of data shaped like a firmware image to stdout, in one of two
// shapes, both from a fixed pseudo-random sequence:
//   mixed  64 KiB blocks that are empty (zeros), text-like (a small vocabulary,
//          compresses well) or noise (already-compressed partitions), 3:3:4
//   sparse a system image with long empty regions: half zeros in runs of 256 KiB to
//          4 MiB, a quarter noise, a quarter text and tables, in 64 KiB pieces
//          between the runs
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kMinZeroRun = 256 * 1024;
constexpr std::size_t kMaxZeroRun = 4 * 1024 * 1024;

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

// A table of little-endian 32-bit records: a growing offset, a small size, a flag
// word, as partition and symbol tables look.
void FillTable(XorShift& rng, unsigned char* p) {
  std::uint32_t offset = static_cast<std::uint32_t>(rng.Next() & 0xFFFF000u);
  for (std::size_t i = 0; i + 12 <= kBlock; i += 12) {
    offset += 0x1000u * static_cast<std::uint32_t>(1 + rng.Next() % 4);
    const std::uint32_t words[3] = {offset, static_cast<std::uint32_t>(rng.Next() % 4096),
                                    (rng.Next() % 8) == 0 ? 0x80000001u : 0x1u};
    std::memcpy(p + i, words, sizeof words);
  }
  std::memset(p + kBlock - kBlock % 12, 0, kBlock % 12);
}

void FillNoise(XorShift& rng, unsigned char* p) {
  for (std::size_t i = 0; i < kBlock; i += 8) {
    std::uint64_t v = rng.Next();
    std::memcpy(p + i, &v, sizeof v);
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

bool WriteMixed(std::size_t blocks) {
  XorShift rng;
  std::vector<unsigned char> block(kBlock);
  for (std::size_t b = 0; b < blocks; ++b) {
    unsigned kind = static_cast<unsigned>(rng.Next() % 10);
    if (kind < 3) {
      std::fill(block.begin(), block.end(), 0);
    } else if (kind < 6) {
      FillText(rng, block.data());
    } else {
      FillNoise(rng, block.data());
    }
    if (!WriteAll(block.data(), kBlock)) return false;
  }
  return true;
}

// Each empty run is followed by as many bytes of content, half noise and half text
// or tables in random order, so that zeros make half of the image.
bool WriteSparse(std::size_t blocks) {
  XorShift rng;
  std::vector<unsigned char> block(kBlock);
  const std::vector<unsigned char> zeros(kBlock, 0);
  std::size_t written = 0;
  while (written < blocks) {
    const std::size_t runBlocks =
        (kMinZeroRun + rng.Next() % (kMaxZeroRun - kMinZeroRun + 1)) / kBlock;
    for (std::size_t i = 0; i < runBlocks && written < blocks; ++i, ++written) {
      if (!WriteAll(zeros.data(), kBlock)) return false;
    }
    std::size_t noise = runBlocks / 2;
    std::size_t other = runBlocks - noise;
    while ((noise > 0 || other > 0) && written < blocks) {
      const bool pickNoise = other == 0 || (noise > 0 && rng.Next() % 2 == 0);
      if (pickNoise) {
        FillNoise(rng, block.data());
        --noise;
      } else {
        if (rng.Next() % 2 == 0) {
          FillText(rng, block.data());
        } else {
          FillTable(rng, block.data());
        }
        --other;
      }
      if (!WriteAll(block.data(), kBlock)) return false;
      ++written;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool sparse = argc == 3 && std::strcmp(argv[2], "sparse") == 0;
  const bool mixed = argc == 2 || (argc == 3 && std::strcmp(argv[2], "mixed") == 0);
  if ((!sparse && !mixed) || std::atol(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: %s SIZE_MIB [mixed|sparse] > file\n", argv[0]);
    return 2;
  }
  const std::size_t blocks = static_cast<std::size_t>(std::atol(argv[1])) * (1024 * 1024 / kBlock);
  return (sparse ? WriteSparse(blocks) : WriteMixed(blocks)) ? 0 : 1;
}
