/*
 * Walks tar headers one 512-byte block at a time from start toward limit: each header is read,
 * checked for a terminated name and a valid octal size, handed to visit, then skipped together
 * with its data rounded up to whole blocks. A zero first name byte ends the walk. Partition tables
 * get a 32-bit size limit but no name length limit; every other member must have a name short
 * enough to be an image name. The first error stops the walk and reports the offending header's
 * offset.
 */
#include "firmware/TarWalk.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "firmware/ImageEntry.h"
#include "firmware/NameRules.h"
#include "firmware/OctalSize.h"

namespace kivo {
namespace {

// Reads the header at p, zero-filled past what the source gives. *whole is false
// when fewer than 512 bytes lie before the limit.
bool ReadHeader(const TarReadAt& read, std::uint64_t p, std::uint64_t limit,
                unsigned char (&header)[kTarBlockSize], bool* whole) {
  std::memset(header, 0, sizeof header);
  // limit - p is positive because the loop runs only while p < limit; a header 200 bytes before
  // the limit asks for 200.
  const std::uint64_t wanted = std::min<std::uint64_t>(kTarBlockSize, limit - p);
  std::int64_t got = read(p, header, static_cast<std::size_t>(wanted));
  // Any short read fails the walk, even at the source's end, since wanted never reaches past
  // limit.
  if (got < 0 || static_cast<std::uint64_t>(got) < wanted) return false;
  *whole = wanted == kTarBlockSize;
  return true;
}

}  // namespace

TarWalkError WalkTar(const TarReadAt& read, std::uint64_t start, std::uint64_t limit,
                     const std::function<void(const TarMember&)>& visit, std::uint64_t* where) {
  std::uint64_t p = start;
  auto fail = [&](TarWalkError error) {
    if (where) *where = p;
    return error;
  };
  while (p < limit) {
    unsigned char header[kTarBlockSize];
    bool whole = false;
    if (!ReadHeader(read, p, limit, header, &whole)) return fail(TarWalkError::kReadFailed);
    // Tested before whole, so a zero end header cut short by the limit still ends the walk without
    // error.
    if (header[kTarNameOffset] == 0) break;
    if (!whole) return fail(TarWalkError::kShortHeader);

    const char* nameField = reinterpret_cast<const char*>(header + kTarNameOffset);
    const std::size_t nameLength = strnlen(nameField, kTarNameBytes);
    if (nameLength == kTarNameBytes) return fail(TarWalkError::kBadName);
    TarMember member;
    member.headerOffset = p;
    member.dataOffset = p + kTarBlockSize;
    member.name = std::string_view(nameField, nameLength);
    member.partitionTable = HasSuffixIgnoringCase(member.name, "PIT");

    unsigned char sizeField[kTarSizeFieldBytes];
    std::memcpy(sizeField, header + kTarSizeOffset, sizeof sizeField);
    if (member.partitionTable) {
      // The table's name is never stored, so only its size is limited.
      std::optional<std::uint32_t> size = ReadOctalSize32(sizeField);
      if (!size) return fail(TarWalkError::kBadSize);
      member.size = *size;
    } else {
      // Image names must leave room for a terminator in a field of kImageNameSize bytes.
      if (nameLength >= kImageNameSize) return fail(TarWalkError::kBadName);
      std::optional<std::uint64_t> size = ReadOctalSize64(sizeField);
      if (!size) return fail(TarWalkError::kBadSize);
      member.size = *size;
    }
    // dataOffset <= limit here, because the whole header lay before the limit.
    if (member.size > limit - member.dataOffset) return fail(TarWalkError::kDataPastLimit);

    visit(member);
    // Data is padded to whole blocks: a size of 1000 takes 2 blocks, so the next header sits at
    // dataOffset + 1024; a size of 0 puts it right at dataOffset.
    const std::uint64_t blocks = (member.size + kTarBlockSize - 1) / kTarBlockSize;
    p = member.dataOffset + blocks * kTarBlockSize;
  }
  return TarWalkError::kNone;
}

const char* TarWalkErrorText(TarWalkError error) {
  struct ErrorText {
    TarWalkError error;
    const char* text;
  };
  static constexpr ErrorText kTexts[] = {
      {TarWalkError::kNone, "no error"},
      {TarWalkError::kReadFailed, "the package cannot be read"},
      {TarWalkError::kShortHeader, "the package ends inside a header"},
      {TarWalkError::kBadName, "an entry name is longer than 31 characters"},
      {TarWalkError::kBadSize, "an entry size is not a plain octal number"},
      {TarWalkError::kDataPastLimit, "an entry's data runs past the end of the package"},
  };
  for (const ErrorText& t : kTexts) {
    if (t.error == error) return t.text;
  }
  // Reached only for a value missing from the table.
  return "unknown error";
}

}  // namespace kivo
