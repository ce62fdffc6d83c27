// SHA-256 of the chosen files, computed once per file content: a cache keyed by
// path, size and modification time, kept in memory and, when the station has a
// database, in its file_digests table so that the next run of the station finds it.
//
// One object per front end, used on its owner thread only (at the start of a run,
// never on a worker's packet path).
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "records/SqliteStore.h"

namespace kivo::records {

// An incremental SHA-256 (OpenSSL EVP). Any thread, one object per digest.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void Update(const void* data, std::size_t size);
  // 64 lower-case hex digits; the stream is finished.
  std::string HexDigest();

 private:
  EVP_MD_CTX* m_ctx;
};

// What a file is now: its size and modification time in nanoseconds.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};
// False when the path cannot be examined or is not a regular file.
[[nodiscard]] bool StampOf(const std::string& path, FileStamp* stamp);

class DigestCache {
 public:
  // databasePath empty: memory only. The file must exist (the station opened it).
  explicit DigestCache(const std::string& databasePath = {});

  // The SHA-256 of the file as it is now, read once per content; false (with error)
  // when it cannot be read.
  bool Sha256(const std::string& path, std::string* hex, FileStamp* stamp, std::string* error);
  // A digest computed in another read of the same file (the MD5 check), for the
  // file as stamp describes it.
  void Remember(const std::string& path, const FileStamp& stamp, const std::string& hex);
  // How many files were read whole by this cache (tests).
  int FilesRead() const { return m_nFilesRead; }

 private:
  std::map<std::string, std::pair<FileStamp, std::string>> m_memory;
  std::unique_ptr<SqliteStore> m_store;  // null: memory only
  int m_nFilesRead = 0;
};

}  // namespace kivo::records
