// The SHA-256 digests that the console's MD5 checks computed in their own read of a
// package, kept until the station's records exist and then handed to their digest
// cache, so that a checked package is read once for both digests. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "records/FileDigests.h"

namespace kivo::cli {

struct CheckedDigest {
  std::string path;
  records::FileStamp stamp;  // the file as the check read it
  std::string sha256;        // 64 lower-case hex digits
};
using CheckedDigests = std::vector<CheckedDigest>;

// The MD5 check of the package at path (VerifyPackageMd5 with the console's log
// lines), adding the file's SHA-256 from the same read to digests when the check
// passes and the file did not change while it was read. digests may be null.
bool VerifyAndDigest(const std::string& path, CheckedDigests* digests);

// Gives each digest to cache for its file as the check saw it; a file changed since
// then is left to the cache to read.
void HandDigests(const CheckedDigests& digests, records::DigestCache& cache);

}  // namespace kivo::cli
