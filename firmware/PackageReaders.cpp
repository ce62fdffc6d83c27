// The four package readers of DownloadSession: tar packages, raw binaries,
// packages with an MD5 trailer and SMD containers, in normal and one-click mode.
// They run on the session's worker thread and read headers only, never image data.
#include <filesystem>
#include <limits>
#include <optional>

#include "firmware/NameRules.h"
#include "firmware/OneClickDirectory.h"
#include "firmware/PackageMd5.h"
#include "firmware/TarWalk.h"
#include "res/StringTable.h"
#include "session/DownloadSession.h"
#include "session/WindowMessages.h"

namespace kivo {
namespace {

// The numbers that tell, in a failure report, which reader failed.
enum ReaderPlace : int {
  kPlaceTarPackage = 278,
  kPlaceRawBinary = 466,
  kPlaceMd5Package = 612,
  kPlaceMd5Image = 765,  // the second opening of a single image with MD5 trailer
  kPlaceSmdImage = 1017,
};

// The selector ListSelectedFiles passes for the CP role; any other value marks an application-side
// SMD.
constexpr int kSmdSelectorCp = 2;

using ImageList = std::vector<std::unique_ptr<ImageEntry>>;

// Only the last path component, used as a raw binary's image name and for the MD5 trailer length.
std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// A new unmapped entry; name must be shorter than kImageNameSize.
std::unique_ptr<ImageEntry> NewEntry(std::uint64_t offset, std::uint64_t size,
                                     std::string_view name) {
  auto entry = std::make_unique<ImageEntry>();
  entry->dataOffset = offset;
  entry->dataSize = size;
  // copy writes at most 31 bytes and no terminator; the zero-initialised array supplies it.
  name.copy(entry->fileName, kImageNameSize - 1);
  return entry;
}

}  // namespace

void DownloadSession::ReportOpenFailure(int place) {
  ReportStatus(UM_DOWNLOAD_FAIL, "%s (Line: %d)", 1, 0, LoadString(IDS_CANT_OPEN_FILE), place);
}

// Logs the reason, then fails with the not-supported text tagged with place, so the report tells
// which reader refused.
void DownloadSession::ReportUnsupportedFile(int place, const std::string& why) {
  ReportStatus(UM_LOG, "%s", 0, 0, why.c_str());
  ReportStatus(UM_DOWNLOAD_FAIL, "%s (Line: %d)", 1, 0, kNotSupportedText, place);
}

bool DownloadSession::WalkPackage(const platform::File& file, std::uint64_t start,
                                  std::uint64_t limit, const std::string& source,
                                  ImageList& list, int place) {
  // Set during the walk but reported only after it, so a walk error is reported first.
  bool pitOffsetTooFar = false;
  auto visit = [&](const TarMember& member) {
    // The partition table member is recorded for the re-partition step instead of listed, turns
    // RePartition on and is not added to m_nTotalBytes.
    if (member.partitionTable) {
      m_bPitInPackage = true;
      m_settings.RePartition = 1;
      m_szPitSource = source;
      m_nPitOffset = member.dataOffset;
      m_nPitSize = static_cast<std::uint32_t>(member.size);
      // The trailer words are 32-bit; an offset past 4 GiB is still written but the flag fails the
      // run after the walk.
      if (m_bOneClick) {
        // The partition table step reads the table through these trailer words.
        if (member.dataOffset > std::numeric_limits<std::uint32_t>::max()) pitOffsetTooFar = true;
        protocol::PutLe32(m_trailer.bytes.data() + OneClickTrailer::kPitWord0Offset,
                          static_cast<std::int32_t>(member.dataOffset));
        protocol::PutLe32(m_trailer.bytes.data() + OneClickTrailer::kPitWord1Offset,
                          static_cast<std::int32_t>(m_nPitSize));
      }
      return;
    }
    // In one-click mode this test is skipped, so a UFS header is listed like any other member.
    if (!m_bOneClick && EqualsIgnoringCase(member.name, kUfsHeaderName)) {
      // Never sent, yet counted: the device expects the total with it.
      ReportStatus(UM_LOG, "Ignore UFS_Header.bin", 0, 0);
    } else {
      list.push_back(NewEntry(member.dataOffset, member.size, member.name));
    }
    // Reached for every member except the partition table, so the UFS header adds to the total
    // though it is not listed.
    m_nTotalBytes += member.size;
  };
  // WalkTar reads through this callback, bound to the file given, so one walk serves both the
  // executable and a separate package.
  auto read = [&file](std::uint64_t offset, void* buffer, std::size_t len) {
    return file.ReadAt(offset, buffer, len);
  };
  // Receives the offset WalkTar reports with an error, shown in the message.
  std::uint64_t where = 0;
  TarWalkError error = WalkTar(read, start, limit, visit, &where);
  if (error != TarWalkError::kNone) {
    ReportUnsupportedFile(place, std::string(TarWalkErrorText(error)) + " (offset " +
                                     std::to_string(where) + ")");
    return false;
  }
  if (pitOffsetTooFar) {
    ReportUnsupportedFile(place, "the partition table lies beyond 4 GiB of the executable");
    return false;
  }
  return true;
}

// Decodes and checks directory entry index; every failure has already been reported, so callers
// only return false.
bool DownloadSession::EmbeddedImage(int index, int place, OneClickImage* image) {
  *image = ReadDirectoryEntry(m_trailer, index);
  // The executable's size bounds every embedded image; a negative size is reported like a file
  // that cannot be opened.
  const std::int64_t exeSize = m_exeFile.Size();
  if (exeSize < 0) {
    ReportOpenFailure(place);
    return false;
  }
  if (const char* problem = DirectoryEntryProblem(*image, static_cast<std::uint64_t>(exeSize))) {
    ReportUnsupportedFile(place, "One-click image " + std::to_string(index) + ": " + problem);
    return false;
  }
  return true;
}

bool DownloadSession::ListTarPackage(const std::string& path, ImageList& list, int index) {
  if (m_bOneClick) {
    OneClickImage image;
    if (!EmbeddedImage(index, kPlaceTarPackage, &image)) return false;
    // Widening the offset first keeps offset plus length from wrapping at 32 bits.
    return WalkPackage(m_exeFile, image.offset, std::uint64_t{image.offset} + image.length,
                       m_szExePath, list, kPlaceTarPackage);
  }
  platform::File file;
  // A failed open and a failed size query both give -1 and the same report.
  const std::int64_t size = file.OpenRead(path) ? file.Size() : -1;
  if (size < 0) {
    ReportOpenFailure(kPlaceTarPackage);
    return false;
  }
  return WalkPackage(file, 0, static_cast<std::uint64_t>(size), path, list, kPlaceTarPackage);
}

bool DownloadSession::ListRawBinary(const std::string& path, ImageList& list, int index) {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::string name;
  if (m_bOneClick) {
    OneClickImage image;
    if (!EmbeddedImage(index, kPlaceRawBinary, &image)) return false;
    offset = image.offset;
    size = image.length;
    name = image.name;
  } else {
    platform::File file;
    const std::int64_t length = file.OpenRead(path) ? file.Size() : -1;
    if (length < 0) {
      ReportOpenFailure(kPlaceRawBinary);
      return false;
    }
    size = static_cast<std::uint64_t>(length);
    name = BaseName(path);
  }
  // The name is what the partition table is searched for: a cut name could find
  // another partition.
  if (name.size() >= kImageNameSize) {
    ReportUnsupportedFile(kPlaceRawBinary, "The image name " + name + " is longer than 31 characters");
    return false;
  }
  // A raw binary is one image covering the whole file, or the whole embedded range in one-click
  // mode.
  list.push_back(NewEntry(offset, size, name));
  m_nTotalBytes += size;
  return true;
}

bool DownloadSession::ListSmdImage(const std::string& path, ImageList& list, int selector) {
  platform::File file;
  const std::int64_t size = file.OpenRead(path) ? file.Size() : -1;
  if (size < 0) {
    ReportOpenFailure(kPlaceSmdImage);
    return false;
  }
  // An SMD is one nameless image covering the file; the selector picks m_bSmdCpImage or
  // m_bSmdImage, which TableHoldsEveryImage reads to skip mapping.
  list.push_back(NewEntry(0, static_cast<std::uint64_t>(size), {}));
  (selector == kSmdSelectorCp ? m_bSmdCpImage : m_bSmdImage) = true;
  m_nTotalBytes += static_cast<std::uint64_t>(size);
  return true;
}

bool DownloadSession::ListMd5Package(const std::string& path, ImageList& list, int index) {
  const char* tooShort = "The package is shorter than its MD5 trailer";
  if (m_bOneClick) {
    OneClickImage image;
    if (!EmbeddedImage(index, kPlaceMd5Package, &image)) return false;
    // The payload comes from the entry's name and length: name "a.tar.md5" (9 bytes) and length
    // 10000 leave 10000 - 40 = 9960 bytes, walked from image.offset.
    std::optional<std::uint64_t> payload = Md5PayloadLength(image.length, image.name);
    if (!payload) {
      ReportUnsupportedFile(kPlaceMd5Package, tooShort);
      return false;
    }
    return WalkPackage(m_exeFile, image.offset, image.offset + *payload, m_szExePath, list,
                       kPlaceMd5Package);
  }

  platform::File file;
  const std::int64_t size = file.OpenRead(path) ? file.Size() : -1;
  if (size < 0) {
    ReportOpenFailure(kPlaceMd5Package);
    return false;
  }
  // The trailer itself was checked when the file was selected.
  std::optional<std::uint64_t> payload =
      Md5PayloadLength(static_cast<std::uint64_t>(size), BaseName(path));
  if (!payload) {
    ReportUnsupportedFile(kPlaceMd5Package, tooShort);
    return false;
  }
  // Index -1 means ListSelectedFiles found a tar inside the MD5 package: its members are walked up
  // to the trailer.
  if (index == -1) return WalkPackage(file, 0, *payload, path, list, kPlaceMd5Package);

  // A single image with MD5 trailer goes to the device as one container.
  platform::File image;
  if (!image.OpenRead(path)) {
    ReportOpenFailure(kPlaceMd5Image);
    return false;
  }
  // One nameless container of the payload bytes; the role picks the SMD flag, so a CP container
  // skips the mapping check like an SMD file.
  list.push_back(NewEntry(0, *payload, {}));
  (index == ROLE_CP ? m_bSmdCpImage : m_bSmdImage) = true;
  // Only the payload counts toward the total; the trailer's bytes are left out.
  m_nTotalBytes += *payload;
  return true;
}

}  // namespace kivo
