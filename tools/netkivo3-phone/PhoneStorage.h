// Where the simulated phone puts the bytes of the image it is receiving: a file per
// partition in a folder, only a SHA-256 digest, or nowhere (sizes only). One image
// is open at a time; its name is known only when it is committed. One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/WritableFile.h"
#include "tools/netkivo3-phone/PhoneOptions.h"

namespace kivo::phone {

class PhoneStorage {
 public:
  PhoneStorage(StoreMode mode, std::string dir);
  ~PhoneStorage();
  PhoneStorage(const PhoneStorage&) = delete;
  PhoneStorage& operator=(const PhoneStorage&) = delete;

  // Creates the folder of kFiles. False with a reason otherwise.
  bool Prepare(std::string* error);

  // Adds bytes to the open image (opening one if none is). False once writing
  // failed; Error() then says why, and the image stays failed until it ends.
  bool Append(const void* data, std::size_t len);
  bool HasOpenImage() const { return m_open; }
  std::uint64_t OpenSize() const { return m_size; }

  // Ends the open image as partition name: size and hex digest (empty with
  // kDiscard). False when the image could not be stored.
  bool Commit(const std::string& name, std::uint64_t* size, std::string* sha256);
  // Ends the open image without storing it (the connection broke inside it).
  void Abandon(std::uint64_t* size, std::string* sha256);

  const std::string& Error() const { return m_error; }

  // Hex SHA-256 of a buffer.
  static std::string Sha256Hex(const void* data, std::size_t len);

  // A file name for a partition name from the station: path separators, control
  // characters and the dot names are replaced.
  static std::string SafeFileName(const std::string& name);

 private:
  struct Digest;
  bool Open();
  std::string FinishDigest();
  void CloseFile();

  StoreMode m_mode;
  std::string m_dir;
  std::string m_incomingPath;
  bool m_open = false;
  bool m_failed = false;
  std::uint64_t m_size = 0;
  platform::WritableFile m_file;
  std::unique_ptr<Digest> m_digest;
  std::string m_error;
};

}  // namespace kivo::phone
