// The partition table the simulated phone holds: loaded from a .pit file or from the
// station's re-partition, or built from --partition options. Keeps the exact bytes
// it serves and a parsed copy of the entries. Plain data; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/netkivo3-phone/PhoneOptions.h"

namespace kivo::phone {

struct PitRow {
  std::int32_t binaryType = 0;
  std::int32_t deviceType = 0;
  std::int32_t partitionId = 0;
  std::int32_t attributes = 0;
  std::int32_t blockSize = 0;
  std::int32_t blockCount = 0;
  std::string partitionName;
  std::string fileName;
};

class PhonePit {
 public:
  static constexpr std::size_t kHeaderSize = 28;
  static constexpr std::size_t kRowSize = 132;
  static constexpr std::size_t kMaxBytes = 1 << 20;  // larger tables are refused
  static constexpr std::size_t kNameField = 32;      // NUL-terminated names

  // An empty table: the header alone, with no rows.
  PhonePit();

  // Takes bytes that hold a header and all the rows it counts (trailing bytes are
  // kept and served unchanged). False, leaving the table as it was, otherwise.
  bool Load(std::vector<unsigned char> bytes, std::string* error);
  // Appends a row with the phone's defaults for what the request leaves out.
  bool Add(const PartitionSpec& wanted, std::string* error);

  const std::vector<unsigned char>& Bytes() const { return m_bytes; }
  const std::vector<PitRow>& Rows() const { return m_rows; }
  const PitRow* FindById(std::int32_t partitionId) const;

 private:
  std::vector<unsigned char> m_bytes;
  std::vector<PitRow> m_rows;
};

// Bytes of one announcement the station must use for a partition of this row, or 0
// when the row's device type has none.
std::uint32_t BlockLimitOf(const PitRow& row);

// Reads a .pit file (at most PhonePit::kMaxBytes) into *bytes.
bool ReadPitFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* error);

}  // namespace kivo::phone
