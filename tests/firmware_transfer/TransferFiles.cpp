/*
 * Makes the files and byte checks that the transfer tests compare against. A scratch folder lives
 * as long as its object. Patterned files give bytes that depend on the offset and a seed, and
 * sparse files give large images with patterned spots at every MiB. CRC-32 helpers use zlib so
 * they can be compared with what the phone received, and MakePitTable lays PitRows out at
 * PitTable's offsets. Any I/O failure while creating files aborts the test process.
 */
#include "firmware_transfer/TransferFiles.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "firmware/PitTable.h"
#include "session/Protocol.h"

namespace kivo::test {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kivo-fwt-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of the writable string in place. Without a folder no test can run,
  // so a failure aborts.
  if (!mkdtemp(pattern.data())) std::abort();
  m_path = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(m_path, ec);
}

namespace {

// The byte depends only on offset + seed: the top byte of that sum times a fixed 64-bit
// multiplier. Seed s at offset o therefore gives the same byte as seed s + 1 at offset o - 1.
unsigned char PatternByte(std::uint64_t offset, std::uint32_t seed) {
  std::uint64_t x = (offset + seed) * 0x9E3779B97F4A7C15ull;
  return static_cast<unsigned char>(x >> 56);
}

// Fills [offset, offset + size) in 64 KiB chunks. pwrite takes absolute offsets, so patches can go
// anywhere without moving the file position. A short write aborts.
void WritePattern(int fd, std::uint64_t offset, std::uint64_t size, std::uint32_t seed) {
  std::vector<unsigned char> chunk(1 << 16);
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - done));
    for (std::size_t i = 0; i < n; ++i) chunk[i] = PatternByte(offset + done + i, seed);
    if (pwrite(fd, chunk.data(), n, static_cast<off_t>(offset + done)) != static_cast<ssize_t>(n)) {
      std::abort();
    }
    done += n;
  }
}

// O_TRUNC makes a reused path start empty, so no old bytes remain past a shorter new file.
int Create(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  return fd;
}

}  // namespace

void WritePatternFile(const std::string& path, std::uint64_t size, std::uint32_t seed) {
  int fd = Create(path);
  WritePattern(fd, 0, size, seed);
  close(fd);
}

void WriteSparseFile(const std::string& path, std::uint64_t size) {
  int fd = Create(path);
  // ftruncate sets the full length, and the gaps read back as zeros. For 250 MiB, the loop writes
  // 250 patches of 64 bytes, one at each MiB, and the last one goes at size - 64.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) std::abort();
  constexpr std::uint64_t kMiB = 1 << 20;
  for (std::uint64_t at = 0; at < size; at += kMiB) {
    WritePattern(fd, at, std::min<std::uint64_t>(64, size - at), 7);
  }
  // Files shorter than 64 bytes were already covered whole by the loop's first, shorter patch.
  if (size >= 64) WritePattern(fd, size - 64, 64, 7);
  close(fd);
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  int fd = Create(path);
  if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  close(fd);
}

// Gives an empty vector when the file cannot be opened. A read error ends the loop like end of
// file.
std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::vector<unsigned char> out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  unsigned char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  close(fd);
  return out;
}

std::uint32_t CrcOfRange(const std::string& path, std::uint64_t offset, std::uint64_t size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  // crc32(0, nullptr, 0) yields zlib's starting value.
  uLong crc = crc32(0, nullptr, 0);
  std::vector<unsigned char> chunk(1 << 20);
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - done));
    ssize_t n = pread(fd, chunk.data(), want, static_cast<off_t>(offset + done));
    // At end of file the loop stops, so a range that runs past the end checksums only the bytes
    // that exist.
    if (n <= 0) break;
    crc = crc32(crc, chunk.data(), static_cast<uInt>(n));
    done += static_cast<std::uint64_t>(n);
  }
  close(fd);
  return static_cast<std::uint32_t>(crc);
}

std::uint32_t CrcOf(const std::string& bytes) {
  return static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0),
                                          reinterpret_cast<const Bytef*>(bytes.data()),
                                          static_cast<uInt>(bytes.size())));
}

// The table is kHeaderSize bytes plus kEntrySize per row, all zero-filled. A fixed magic word goes
// first and the row count at kEntryCountOffset. A name as long as kNameSize fills its field with
// no terminator, and a longer one is cut. padTo only ever grows the table.
std::vector<unsigned char> MakePitTable(const std::vector<PitRow>& rows, std::size_t padTo) {
  using protocol::PutLe32;
  std::vector<unsigned char> t(PitTable::kHeaderSize + PitTable::kEntrySize * rows.size(), 0);
  PutLe32(t.data(), 0x12349876);
  PutLe32(t.data() + PitTable::kEntryCountOffset, static_cast<std::int32_t>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    unsigned char* e = t.data() + PitTable::kHeaderSize + PitTable::kEntrySize * i;
    const PitRow& r = rows[i];
    PutLe32(e + PitTable::kBinaryTypeOffset, r.binaryType);
    PutLe32(e + PitTable::kDeviceTypeOffset, r.deviceType);
    PutLe32(e + PitTable::kPartitionIdOffset, r.partitionId);
    PutLe32(e + PitTable::kAttributesOffset, r.attributes);
    PutLe32(e + PitTable::kBlockSizeOffset, r.blockSize);
    PutLe32(e + PitTable::kBlockCountOffset, r.blockCount);
    std::memcpy(e + PitTable::kPartitionNameOffset, r.partitionName.data(),
                std::min<std::size_t>(r.partitionName.size(), PitTable::kNameSize));
    std::memcpy(e + PitTable::kFileNameOffset, r.fileName.data(),
                std::min<std::size_t>(r.fileName.size(), PitTable::kNameSize));
  }
  if (t.size() < padTo) t.resize(padTo, 0);
  return t;
}

}  // namespace kivo::test
