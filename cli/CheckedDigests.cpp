/*
 * Reads a package once for two digests: the MD5 check runs with a callback feeding each buffer to
 * a SHA-256 stream, and the SHA-256 is kept only when the file's stamp is the same before and
 * after the read.
 */
#include "cli/CheckedDigests.h"

#include "cli/PrepareFiles.h"
#include "firmware/PackageMd5.h"

namespace kivo::cli {

bool VerifyAndDigest(const std::string& path, CheckedDigests* digests) {
  if (digests == nullptr) return VerifyPackageMd5(path, PrintOsmLine);
  CheckedDigest checked{path, {}, {}};
  const bool stamped = records::StampOf(path, &checked.stamp);
  records::Sha256Stream sha;
  const bool ok = VerifyPackageMd5(
      path, PrintOsmLine, kMd5BufferBytes,
      [&sha](const unsigned char* bytes, std::size_t count) { sha.Update(bytes, count); });
  records::FileStamp after;
  // A changed or unstampable file keeps the check's verdict but gives no digest.
  if (ok && stamped && records::StampOf(path, &after) && after == checked.stamp) {
    checked.sha256 = sha.HexDigest();
    digests->push_back(std::move(checked));
  }
  return ok;
}

void HandDigests(const CheckedDigests& digests, records::DigestCache& cache) {
  for (const CheckedDigest& d : digests) {
    records::FileStamp now;
    if (records::StampOf(d.path, &now) && now == d.stamp) cache.Remember(d.path, d.stamp, d.sha256);
  }
}

}  // namespace kivo::cli
