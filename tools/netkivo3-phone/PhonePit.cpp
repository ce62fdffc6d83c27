// Partition table of the simulated phone: 28-byte header (format word, row count),
// 132-byte rows of little-endian words and three 32-byte names.
#include "tools/netkivo3-phone/PhonePit.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "session/Protocol.h"

namespace kivo::phone {
namespace {

using protocol::GetLe32;
using protocol::PutLe32;

// Where the words and names of a row sit; the words not listed (update
// attributes, two reserved words) are written as 0 and not read.
struct WordField {
  std::size_t offset;
  std::int32_t PitRow::*member;
};
// ParseRow and RowBytes both walk this table through the member pointers, so each word is read and
// written at the same byte offset, 4 bytes little-endian.
constexpr WordField kWordFields[] = {
    {0, &PitRow::binaryType}, {4, &PitRow::deviceType}, {8, &PitRow::partitionId},
    {12, &PitRow::attributes}, {20, &PitRow::blockSize}, {24, &PitRow::blockCount},
};
struct NameField {
  std::size_t offset;
  std::string PitRow::*member;
};
constexpr NameField kNameFields[] = {{36, &PitRow::partitionName}, {68, &PitRow::fileName}};
// Used only by the static_assert in Add, which checks that the third name (100 + 32) ends exactly
// at the 132-byte row end.
constexpr std::size_t kAuxFileNameOffset = 100;  // third name, left empty
constexpr std::size_t kCountOffset = 4;
constexpr std::int32_t kFormatWord = 0x12349876;
// With attributes 0, BlockLimitOf turns a 256-byte block size into 256 * 1024 * (800 / 2) =
// 104857600 bytes, the 100 MiB of the comment.
constexpr std::int32_t kDefaultBlockSize = 256;  // 100 MiB blocks for device type 0

// Stops at the first NUL within the 32-byte field; a field with no NUL yields all 32 bytes, so a
// name that fills its field still loads.
std::string NameAt(const unsigned char* field) {
  const auto* end = static_cast<const unsigned char*>(std::memchr(field, 0, PhonePit::kNameField));
  return std::string(reinterpret_cast<const char*>(field),
                     end ? static_cast<std::size_t>(end - field) : PhonePit::kNameField);
}

// Keeps the six listed words and two names; the third name and the unlisted words survive only in
// the bytes Load retains.
PitRow ParseRow(const unsigned char* raw) {
  PitRow row;
  for (const auto& f : kWordFields) row.*f.member = GetLe32(raw + f.offset);
  for (const auto& f : kNameFields) row.*f.member = NameAt(raw + f.offset);
  return row;
}

// The buffer starts zeroed, so a name shorter than 32 bytes gets its NUL from it; Add refuses
// names of 32 bytes or more before calling this, so no name runs into the next field.
std::vector<unsigned char> RowBytes(const PitRow& row) {
  std::vector<unsigned char> raw(PhonePit::kRowSize, 0);
  for (const auto& f : kWordFields) PutLe32(raw.data() + f.offset, row.*f.member);
  for (const auto& f : kNameFields) {
    const std::string& name = row.*f.member;
    std::memcpy(raw.data() + f.offset, name.data(), name.size());
  }
  return raw;
}

}  // namespace

PhonePit::PhonePit() : m_bytes(kHeaderSize, 0) { PutLe32(m_bytes.data(), kFormatWord); }

bool PhonePit::Load(std::vector<unsigned char> bytes, std::string* error) {
  // 28 bytes is a header with no rows; the upper limit matches the one ReadPitFile applies.
  if (bytes.size() < kHeaderSize || bytes.size() > kMaxBytes) {
    *error = "a partition table of " + std::to_string(bytes.size()) + " bytes (28 to 1 MiB)";
    return false;
  }
  const std::int32_t count = GetLe32(bytes.data() + kCountOffset);
  // Dividing instead of multiplying count by 132 keeps the check free of overflow: 292 bytes hold
  // (292 - 28) / 132 = 2 rows, so a count of 3 is refused, as is any negative count.
  if (count < 0 || static_cast<std::size_t>(count) > (bytes.size() - kHeaderSize) / kRowSize) {
    *error = "a partition table of " + std::to_string(bytes.size()) + " bytes cannot hold " +
             std::to_string(count) + " entries";
    return false;
  }
  std::vector<PitRow> rows;
  for (std::int32_t i = 0; i < count; ++i) {
    rows.push_back(ParseRow(bytes.data() + kHeaderSize + kRowSize * static_cast<std::size_t>(i)));
  }
  // Members change only here, after every check passed, which is what leaves the table unchanged
  // on failure; the whole buffer, trailing bytes included, is what gets served.
  m_bytes = std::move(bytes);
  m_rows = std::move(rows);
  return true;
}

bool PhonePit::Add(const PartitionSpec& wanted, std::string* error) {
  if (wanted.name.size() >= kNameField || wanted.fileName.size() >= kNameField) {
    *error = "partition and file names must be shorter than 32 bytes: " + wanted.name;
    return false;
  }
  PitRow row;
  row.deviceType = wanted.deviceType;
  // Without an id the row takes its 1-based position, so the third row added gets 3; an explicit
  // id equal to a later default makes that later Add fail as a duplicate.
  row.partitionId = wanted.id ? *wanted.id : static_cast<std::int32_t>(m_rows.size() + 1);
  row.blockSize = kDefaultBlockSize;
  row.partitionName = wanted.name;
  row.fileName = wanted.fileName;
  if (FindById(row.partitionId)) {
    *error = "partition id " + std::to_string(row.partitionId) + " is used twice";
    return false;
  }
  // The new row goes right after the existing ones; bytes a loaded file had
  // beyond its rows move behind it.
  std::vector<unsigned char> bytes(m_bytes.begin(),
                                   m_bytes.begin() + static_cast<std::ptrdiff_t>(
                                                         kHeaderSize + kRowSize * m_rows.size()));
  // The copy holds the header and existing rows; the new row is appended, then the old trailing
  // bytes, so those keep their place relative to the end.
  const std::vector<unsigned char> raw = RowBytes(row);
  static_assert(kAuxFileNameOffset + kNameField == kRowSize);
  bytes.insert(bytes.end(), raw.begin(), raw.end());
  bytes.insert(bytes.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(
                                                  kHeaderSize + kRowSize * m_rows.size()),
               m_bytes.end());
  // Checked on the new buffer before m_rows or m_bytes change, so a refused Add leaves the table
  // as it was.
  if (bytes.size() > kMaxBytes) {
    *error = "the partition table would exceed 1 MiB";
    return false;
  }
  m_rows.push_back(row);
  // Rewriting the count at offset 4 to match m_rows lets Load of these bytes parse the same rows
  // back.
  PutLe32(bytes.data() + kCountOffset, static_cast<std::int32_t>(m_rows.size()));
  m_bytes = std::move(bytes);
  return true;
}

// Linear search for the first row with that id; the pointer points into m_rows and is invalidated
// by a later Add or Load.
const PitRow* PhonePit::FindById(std::int32_t partitionId) const {
  auto it = std::find_if(m_rows.begin(), m_rows.end(),
                         [&](const PitRow& r) { return r.partitionId == partitionId; });
  return it == m_rows.end() ? nullptr : &*it;
}

std::uint32_t BlockLimitOf(const PitRow& row) {
  switch (row.deviceType) {
    case 0: {
      // Follows the block size: 4 spare bytes per 128 when attributes is 1.
      const std::uint32_t pages = static_cast<std::uint32_t>(row.blockSize) / 128u;
      if (pages == 0) return 0;
      const std::uint32_t unit = static_cast<std::uint32_t>(row.blockSize) +
                                 (row.attributes == 1 ? 4u * pages : 0u);
      const std::int32_t groups = 800 / static_cast<std::int32_t>(pages);
      return unit * 1024u * static_cast<std::uint32_t>(groups);
    }
    // Fixed limits of 30 MiB, 4 MiB and 1 MiB; any other device type reports 0.
    case 1: case 2: case 8: return 30u << 20;
    case 6: return 4u << 20;
    case 7: return 1u << 20;
    default: return 0;
  }
}

bool ReadPitFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* error) {
  // Opened at the end (ios::ate) so tellg gives the file size without reading it.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    *error = "cannot open the partition table " + path;
    return false;
  }
  const std::streamoff size = in.tellg();
  // The size is checked before resize, so an oversized file is never allocated; a file under 28
  // bytes passes here and is refused later by Load.
  if (size < 0 || static_cast<std::uint64_t>(size) > PhonePit::kMaxBytes) {
    *error = "the partition table " + path + " is larger than 1 MiB";
    return false;
  }
  bytes->resize(static_cast<std::size_t>(size));
  // Back to the start for one read of exactly size bytes; a short read fails the stream and
  // returns false.
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes->data()), size)) {
    *error = "cannot read the partition table " + path;
    return false;
  }
  return true;
}

}  // namespace kivo::phone
