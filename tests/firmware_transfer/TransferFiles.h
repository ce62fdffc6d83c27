// Files for the transfer tests: a scratch folder, patterned and sparse images,
// CRC-32 of a file range, and partition tables built from a few fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivo::test {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();  // removes the folder and everything in it
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// A file of size bytes of a pattern that differs at every offset (seeded).
void WritePatternFile(const std::string& path, std::uint64_t size, std::uint32_t seed = 1);
// A sparse file of size bytes; 64 patterned bytes at every MiB (and at the end), so
// that misplaced blocks show in a checksum without writing the whole file.
void WriteSparseFile(const std::string& path, std::uint64_t size);
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> ReadBytes(const std::string& path);
// CRC-32 of size bytes at offset of the file.
std::uint32_t CrcOfRange(const std::string& path, std::uint64_t offset, std::uint64_t size);
std::uint32_t CrcOf(const std::string& bytes);

struct PitRow {
  std::string fileName;
  std::string partitionName;
  std::int32_t partitionId = 0;
  std::int32_t deviceType = 1;
  std::int32_t binaryType = 0;
  std::int32_t blockSize = 0;
  std::int32_t attributes = 0;
  std::int32_t blockCount = 0;
};
// A table of the rows; padTo grows it with zeros (a table may be longer than its
// entries).
std::vector<unsigned char> MakePitTable(const std::vector<PitRow>& rows, std::size_t padTo = 0);

}  // namespace kivo::test
