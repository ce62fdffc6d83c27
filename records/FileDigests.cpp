/*
 * Computes the SHA-256 of files by streaming them through OpenSSL in 1 MiB pieces. DigestCache
 * keys each digest by path together with the file's size and modification time. A lookup tries
 * memory first, then the optional SQLite store, and reads the file only when neither holds the
 * current stamp. Every digest found or computed is copied into memory, so later lookups in the
 * same run skip the store.
 */
#include "records/FileDigests.h"

#include <cstring>
#include <vector>

#include "platform/File.h"
#include "platform/FileRead.h"
#include "platform/PathInfo.h"

namespace kivo::records {
namespace {

// One buffer of this size is allocated per file digested and reused for every piece.
constexpr std::size_t kReadBytes = 1 << 20;

// Reads the whole file through one buffer into the digest.
[[nodiscard]] bool DigestFile(const std::string& path, std::string* hex, std::string* error) {
  platform::File file;
  if (const int reason = file.Open(path); reason != 0) {
    *error = path + ": " + std::strerror(reason);
    return false;
  }
  Sha256Stream digest;
  std::vector<unsigned char> buffer(kReadBytes);
  for (;;) {
    const platform::ReadResult piece =
        platform::ReadPiece(file.Descriptor(), buffer.data(), buffer.size());
    // Each piece's count is added before its status is checked, so the bytes of a piece that also
    // reports the end are still counted. On an error the digest is discarded.
    digest.Update(buffer.data(), piece.count);
    if (piece.status == platform::ReadStatus::kError) {
      *error = path + ": " + std::strerror(piece.error);
      return false;
    }
    if (piece.status == platform::ReadStatus::kEnded) break;
  }
  *hex = digest.HexDigest();
  return true;
}

}  // namespace

Sha256Stream::Sha256Stream() : m_ctx(EVP_MD_CTX_new()) {
  // The context is created and initialised once. Each object yields one digest, which HexDigest
  // finishes.
  EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr);
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(m_ctx); }

void Sha256Stream::Update(const void* data, std::size_t size) {
  EVP_DigestUpdate(m_ctx, data, size);
}

std::string Sha256Stream::HexDigest() {
  unsigned char raw[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // SHA-256 yields 32 raw bytes, so length is 32 and the loop below produces 64 hex digits.
  EVP_DigestFinal_ex(m_ctx, raw, &length);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    hex += kDigits[raw[i] >> 4];
    hex += kDigits[raw[i] & 15];
  }
  return hex;
}

bool StampOf(const std::string& path, FileStamp* stamp) {
  const platform::PathInfo info = platform::LookAt(path);
  // Missing paths, directories and other non-regular files all fail here.
  if (info.error != 0 || !info.regular) return false;
  stamp->size = info.size;
  stamp->mtimeNs = info.modifiedNs;
  return true;
}

DigestCache::DigestCache(const std::string& databasePath) {
  if (databasePath.empty()) return;
  auto store = std::make_unique<SqliteStore>();
  std::string ignored;  // without the table, the cache still works in memory
  // The store is kept only if Open succeeded. Otherwise m_store stays null and every digest lives
  // in memory only.
  if (store->Open(databasePath, SqliteStore::Mode::kShared, &ignored)) m_store = std::move(store);
}

bool DigestCache::Sha256(const std::string& path, std::string* hex, FileStamp* stamp,
                         std::string* error) {
  // The stamp is filled first, so the caller receives it on every success, cached or not.
  if (!StampOf(path, stamp)) {
    *error = path + ": not a readable file";
    return false;
  }
  // A memory entry counts only if size and mtime are unchanged. A rewritten file falls through to
  // the store and then to a fresh read.
  if (auto it = m_memory.find(path); it != m_memory.end() && it->second.first == *stamp) {
    *hex = it->second.second;
    return true;
  }
  if (m_store) {
    if (auto cached = m_store->CachedDigest(path, stamp->size, stamp->mtimeNs)) {
      *hex = *cached;
      // A hit in the store is copied into memory, so the next lookup in this run skips the
      // database.
      m_memory[path] = {*stamp, *hex};
      return true;
    }
  }
  if (!DigestFile(path, hex, error)) return false;
  // Only whole reads are counted, not hits in memory or in the store.
  ++m_nFilesRead;
  // A file changed while it was read gets no cache entry: the next run reads it again.
  FileStamp after;
  // The stamp is taken again after reading. A change in size or mtime during the read means the
  // digest may mix two contents, so it is not stored.
  if (StampOf(path, &after) && after == *stamp) Remember(path, *stamp, *hex);
  return true;
}

void DigestCache::Remember(const std::string& path, const FileStamp& stamp,
                           const std::string& hex) {
  m_memory[path] = {stamp, hex};
  std::string ignored;  // a cache that cannot be saved costs a read next time, no more
  if (m_store) (void)m_store->SaveDigest(path, stamp.size, stamp.mtimeNs, hex, &ignored);
}

}  // namespace kivo::records
