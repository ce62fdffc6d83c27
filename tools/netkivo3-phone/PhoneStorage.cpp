// Image storage of the simulated phone: an incoming file renamed to the partition's
// name when the image is complete, and a running SHA-256 over the same bytes.
#include "tools/netkivo3-phone/PhoneStorage.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/PathInfo.h"

namespace kivo::phone {

// Holds one OpenSSL digest context, set up for SHA-256 when constructed and freed when destroyed.
// Copying is deleted so the context can be freed only once; Open makes a fresh one for each image.
struct PhoneStorage::Digest {
  Digest() : ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
  ~Digest() { EVP_MD_CTX_free(ctx); }
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;
  EVP_MD_CTX* ctx;
};

// Only kFiles gets an incoming path, and the process id in it keeps phone processes that share a
// folder apart. The other modes leave it empty, which the destructor and Abandon test before
// unlinking.
PhoneStorage::PhoneStorage(StoreMode mode, std::string dir) : m_mode(mode), m_dir(std::move(dir)) {
  if (m_mode == StoreMode::kFiles) {
    m_incomingPath = m_dir + "/.incoming." + std::to_string(getpid());
  }
}

// Removes any leftover incoming file. After a successful Commit the rename has already moved it
// away, so this unlink finds nothing to remove.
PhoneStorage::~PhoneStorage() {
  CloseFile();
  if (!m_incomingPath.empty()) unlink(m_incomingPath.c_str());
}

// Lets go of an image that is not kept (discarded, failed or abandoned), so how its
// close went does not matter; a kept image is closed in Commit, which checks it.
void PhoneStorage::CloseFile() { (void)m_file.Close(); }

// Other modes write nothing to disk and always succeed. MakeFolder's nonzero result is used as an
// errno for the message; LookAt then confirms that the path really is a folder.
bool PhoneStorage::Prepare(std::string* error) {
  if (m_mode != StoreMode::kFiles) return true;
  if (const int reason = platform::MakeFolder(m_dir, 0755); reason != 0) {
    *error = "cannot create " + m_dir + ": " + std::strerror(reason);
    return false;
  }
  const platform::PathInfo folder = platform::LookAt(m_dir);
  if (folder.error != 0 || !folder.folder) {
    *error = m_dir + " is not a folder";
    return false;
  }
  return true;
}

// Each offending byte becomes one underscore: "a/b" gives "a_b". An empty name gives "_" and ".."
// gives "_..". Bytes of 0x80 and above pass unchanged.
std::string PhoneStorage::SafeFileName(const std::string& name) {
  std::string safe;
  for (unsigned char c : name) safe += (c == '/' || c < 0x20 || c == 0x7f) ? '_' : static_cast<char>(c);
  if (safe.empty() || safe == "." || safe == "..") safe = "_" + safe;
  return safe;
}

// Resets the per-image state. kDiscard needs neither digest nor file, so it only counts sizes. A
// failed create marks the image failed: later Appends still count bytes but return false.
bool PhoneStorage::Open() {
  m_open = true;
  m_failed = false;
  m_size = 0;
  if (m_mode == StoreMode::kDiscard) return true;
  m_digest = std::make_unique<Digest>();
  if (m_mode == StoreMode::kFiles) {
    if (const int reason = m_file.Create(m_incomingPath, 0644); reason != 0) {
      m_error = "cannot create " + m_incomingPath + ": " + std::strerror(reason);
      m_failed = true;
    }
  }
  return !m_failed;
}

bool PhoneStorage::Append(const void* data, std::size_t len) {
  // The size is added before the failure check, so OpenSize and Commit report every byte offered,
  // even after writing failed.
  if (!m_open && !Open()) return false;
  m_size += len;
  if (m_failed) return false;
  if (m_mode == StoreMode::kDiscard) return true;
  EVP_DigestUpdate(m_digest->ctx, data, len);
  // With no open file (the digest-only mode) the bytes go only into the digest.
  if (!m_file.IsOpen()) return true;
  if (const int reason = m_file.Write(data, len); reason != 0) {
    m_error = "cannot write " + m_incomingPath + ": " + std::strerror(reason);
    m_failed = true;
    return false;
  }
  return true;
}

namespace {

// Finalising leaves the context unusable for further updates, which is why FinishDigest drops it
// afterwards.
std::string HexOf(EVP_MD_CTX* ctx) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  EVP_DigestFinal_ex(ctx, md, &mdLen);
  std::string hex;
  char buf[3];
  for (unsigned int i = 0; i < mdLen; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    hex += buf;
  }
  return hex;
}

}  // namespace

std::string PhoneStorage::Sha256Hex(const void* data, std::size_t len) {
  Digest digest;
  EVP_DigestUpdate(digest.ctx, data, len);
  return HexOf(digest.ctx);
}

// Returns an empty string when no digest exists, as with kDiscard. The summary writes that as
// null.
std::string PhoneStorage::FinishDigest() {
  if (!m_digest) return {};
  std::string hex = HexOf(m_digest->ctx);
  m_digest.reset();
  return hex;
}

// Always ends the image. In non-file modes, or after a failure, it only closes the file and
// reports the failure state. In kFiles the close result is checked first, and the rename's error
// value serves as an errno for strerror.
bool PhoneStorage::Commit(const std::string& name, std::uint64_t* size, std::string* sha256) {
  // An image of no bytes (nothing appended) is still a partition written empty.
  if (!m_open) Open();
  m_open = false;
  *size = m_size;
  *sha256 = FinishDigest();
  if (m_mode != StoreMode::kFiles || m_failed) {
    CloseFile();
    return !m_failed;
  }
  int reason = m_file.Close();
  const std::string target = m_dir + "/" + SafeFileName(name);
  if (reason == 0) {
    std::error_code moved;
    std::filesystem::rename(m_incomingPath, target, moved);
    reason = moved.value();
  }
  if (reason != 0) {
    m_error = "cannot store " + target + ": " + std::strerror(reason);
    return false;
  }
  return true;
}

// The incoming file is deleted, so an abandoned image leaves nothing behind in the folder.
void PhoneStorage::Abandon(std::uint64_t* size, std::string* sha256) {
  m_open = false;
  *size = m_size;
  *sha256 = FinishDigest();
  CloseFile();
  if (!m_incomingPath.empty()) unlink(m_incomingPath.c_str());
}

}  // namespace kivo::phone
