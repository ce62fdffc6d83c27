// Checks one package the way the window does and reports the result and how much the
// process's peak memory grew during the check. With --sha256 the check also feeds a
// SHA-256 of the whole file from its own read, as the console does for its records,
// and prints it. Timed from the outside by run.
#include <cstdio>
#include <cstring>

#include "bench/support/PeakMemory.h"
#include "firmware/PackageMd5.h"
#include "records/FileDigests.h"

int main(int argc, char** argv) {
  const bool sha = argc == 3 && std::strcmp(argv[1], "--sha256") == 0;
  if (argc != 2 && !sha) {
    std::fprintf(stderr, "usage: %s [--sha256] PACKAGE.md5\n", argv[0]);
    return 2;
  }
  long before = kivo::bench::PeakRssKib();
  kivo::records::Sha256Stream digest;
  kivo::FileBytesSink feed;
  if (sha) feed = [&digest](const unsigned char* b, std::size_t n) { digest.Update(b, n); };
  bool ok = kivo::VerifyPackageMd5(
      argv[argc - 1], [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); },
      kivo::kMd5BufferBytes, feed);
  std::printf("ok %d peak_growth_kib %ld\n", ok ? 1 : 0, kivo::bench::PeakRssKib() - before);
  if (sha) std::printf("sha256 %s\n", digest.HexDigest().c_str());
  return ok ? 0 : 1;
}
