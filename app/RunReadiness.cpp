#include "app/RunReadiness.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/IniConfig.h"
#include "archive/DecompressedName.h"
#include "firmware/ImageEntry.h"
#include "firmware/NameRules.h"
#include "firmware/PackageMd5.h"
#include "firmware/PitMapping.h"
#include "firmware/PitTable.h"
#include "firmware/TarWalk.h"
#include "platform/File.h"
#include "platform/PathInfo.h"
#include "session/OneClickTrailer.h"

namespace kivo {
namespace {

using ImageList = std::vector<std::unique_ptr<ImageEntry>>;

// What the check of one role file found besides its verdict: the images that the
// run maps to partitions by name, and the partition table a package carries.
struct RoleListing {
  ImageList mapped;            // empty for a container (SMD, one image with trailer)
  bool container = false;      // an SMD container or one image with MD5 trailer
  std::vector<unsigned char> table;  // the package's own partition table, if any
  bool carriesTable = false;
};

Readiness Refuse(std::string reason) { return Readiness{false, std::move(reason)}; }

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::string SystemText(int errorNumber) {
  char text[256];
  return ::strerror_r(errorNumber, text, sizeof text);  // the GNU variant
}

void AddName(ImageList& list, std::string_view name) {
  list.push_back(std::make_unique<ImageEntry>());
  name.substr(0, kImageNameSize - 1).copy(list.back()->fileName, kImageNameSize - 1);
}

// Reads the size bytes at offset of file into *table when they hold a partition
// table the device can take; otherwise returns why not.
std::string ReadTable(const platform::File& file, std::uint64_t offset, std::int64_t size,
                      std::vector<unsigned char>* table) {
  const std::int64_t fileSize = file.Size();
  if (size < 0 || fileSize < 0) return "it cannot be read";
  if (offset > static_cast<std::uint64_t>(fileSize) ||
      static_cast<std::uint64_t>(size) > static_cast<std::uint64_t>(fileSize) - offset) {
    return "it ends before the table does";
  }
  if (!PitTable::IsAcceptableSize(size)) {
    return "a table of " + std::to_string(size) + " bytes is not a partition table";
  }
  table->resize(static_cast<std::size_t>(size));
  PitTable view;
  if (file.ReadAt(offset, table->data(), table->size()) != size) return "it cannot be read";
  if (!view.Parse(table->data(), table->size())) {
    return "its header announces entries that it does not hold";
  }
  return {};
}

// The images and the partition table that the tar walk over [start, limit) of a
// package finds, as the session's file analysis lists them.
Readiness CheckPackage(const std::string& role, const platform::File& file, std::uint64_t start,
                       std::uint64_t limit, const std::string& name, RoleListing* listing) {
  std::uint64_t imageBytes = 0;
  bool pit = false;
  std::uint64_t pitOffset = 0;
  std::uint64_t pitSize = 0;
  auto visit = [&](const TarMember& member) {
    if (member.partitionTable) {
      pit = true;
      pitOffset = member.dataOffset;
      pitSize = member.size;
    } else if (!EqualsIgnoringCase(member.name, kUfsHeaderName)) {
      AddName(listing->mapped, member.name);
      imageBytes += member.size;
    }
  };
  auto read = [&file](std::uint64_t offset, void* buffer, std::size_t len) {
    return file.ReadAt(offset, buffer, len);
  };
  std::uint64_t where = 0;
  const TarWalkError error = WalkTar(read, start, limit, visit, &where);
  if (error != TarWalkError::kNone) {
    return Refuse(role + ": " + name + " is not a package the station can read (" +
                  TarWalkErrorText(error) + " at offset " + std::to_string(where) + ")");
  }
  if (listing->mapped.empty() || imageBytes == 0) {
    return Refuse(role + ": " + name + " lists no image");
  }
  if (pit) {
    const std::string problem =
        ReadTable(file, pitOffset, static_cast<std::int64_t>(pitSize), &listing->table);
    if (!problem.empty()) {
      return Refuse(role + ": the partition table in " + name + " is not usable: " + problem);
    }
    listing->carriesTable = true;
  }
  return {};
}

// CheckRoleFile, filling *listing.
Readiness CheckFile(int roleIndex, const std::string& path, RoleListing* listing) {
  const std::string role = RoleName(roleIndex);
  if (path.empty()) return Refuse(role + ": no file is chosen");
  const std::optional<std::string> decompressed = DecompressedName(path);
  const std::string kindPath = decompressed.value_or(path);
  const std::string name = BaseName(kindPath);

  const platform::PathInfo info = platform::LookAt(path);
  if (const int error = info.error != 0 ? info.error : platform::CanRead(path); error != 0) {
    return Refuse(role + ": cannot read " + path + " (" + SystemText(error) + ")");
  }
  if (info.folder) return Refuse(role + ": " + path + " is a folder, not a file");
  const RoleFileKind kind = RoleFileKindOf(kindPath);
  if (kind == RoleFileKind::kUnsupported) {
    return Refuse(role + ": " + name +
                  " is not a file the station can write (the name must end in tar, bin, md5 "
                  "or smd)");
  }
  // The content is known only after decompression (the input may be a pipe: it is
  // not opened here).
  if (decompressed) return {};
  // The sessions read their files at offsets.
  if (!info.regular) return Refuse(role + ": " + path + " is not a regular file");

  platform::File file;
  int error = file.Open(path);
  const std::int64_t size = error == 0 ? file.Size(&error) : -1;
  if (size < 0) return Refuse(role + ": cannot read " + path + " (" + SystemText(error) + ")");
  // A run would pass without writing anything.
  if (size == 0) return Refuse(role + ": " + name + " is empty");

  switch (kind) {
    case RoleFileKind::kTar:
      return CheckPackage(role, file, 0, static_cast<std::uint64_t>(size), name, listing);
    case RoleFileKind::kMd5Package: {
      const std::optional<std::uint64_t> payload =
          Md5PayloadLength(static_cast<std::uint64_t>(size), name);
      if (!payload) return Refuse(role + ": " + name + " is shorter than its MD5 trailer");
      if (Md5PackageHoldsTar(path)) return CheckPackage(role, file, 0, *payload, name, listing);
      if (*payload == 0) return Refuse(role + ": " + name + " holds only its MD5 trailer");
      listing->container = true;  // one image: its payload, sent as a container
      return {};
    }
    case RoleFileKind::kRawBinary:
      // The name is what the partition table is searched for.
      if (name.size() >= kImageNameSize) {
        return Refuse(role + ": the image name " + name + " is longer than " +
                      std::to_string(kImageNameSize - 1) + " characters");
      }
      AddName(listing->mapped, name);
      return {};
    case RoleFileKind::kSmd:
      listing->container = true;
      return {};
    case RoleFileKind::kUnsupported:
      break;
  }
  return {};
}

// With Re-Partition, the device takes table and then maps the images by it: every
// image must find a partition there, or the device would be re-partitioned for a run
// that fails.
Readiness CheckMapping(const std::vector<unsigned char>& table, const std::string& source,
                       const std::array<RoleListing, kRoleCount>& listings) {
  PitTable view;
  if (!view.Parse(table.data(), table.size())) return {};  // refused where it was read
  std::array<const ImageList*, kRoleCount> lists{};
  for (std::size_t role = 0; role < lists.size(); ++role) {
    // A container of the AP (or another non-modem) role: nothing is mapped at all.
    if (listings[role].container && role != ROLE_CP) return {};
    if (!listings[role].container) lists[role] = &listings[role].mapped;
  }
  std::size_t role = 0;
  const std::string missing = FirstImageWithoutPartition(view, lists, &role);
  if (missing.empty()) return {};
  return Refuse(std::string(RoleName(static_cast<int>(role))) + ": the partition table " +
                source + " has no partition for the image " + missing);
}

}  // namespace

Readiness CheckRoleFile(int role, const std::string& path) {
  RoleListing listing;
  return CheckFile(role, path, &listing);
}

Readiness CheckRunSelection(const RunChoices& choices, int packetSize) {
  if (const std::string problem = PacketSizeWarning(packetSize); !problem.empty()) {
    return Refuse(problem);
  }
  // Device information runs read no file; a one-click build carries its own.
  if (choices.deviceInfo || ProgramIsOneClick()) return {};

  std::array<RoleListing, kRoleCount> listings;
  // The table a run writes: the last package's own, or else the chosen file.
  const std::vector<unsigned char>* table = nullptr;
  std::string tableSource;
  bool compressed = false;
  for (int role = 0; role < kRoleCount; ++role) {
    const auto index = static_cast<std::size_t>(role);
    if (!choices.roleSelected[index]) continue;
    const std::string& path = choices.rolePath[index];
    if (path.empty()) return Refuse(std::string(RoleName(role)) + " is ticked but no file is chosen");
    if (Readiness r = CheckFile(role, path, &listings[index]); !r) return r;
    compressed = compressed || DecompressedName(path).has_value();
    if (listings[index].carriesTable) {
      table = &listings[index].table;
      tableSource = "in " + BaseName(path);
    }
  }

  // A package's own table makes the run re-partition, ticked or not.
  std::vector<unsigned char> chosen;
  if (choices.rePartition && table == nullptr) {
    if (choices.pitPath.empty()) {
      return Refuse("Re-Partition is ticked but no partition table (.pit) file is chosen");
    }
    platform::File pit;
    if (const int error = pit.Open(choices.pitPath); error != 0) {
      return Refuse("Re-Partition: cannot read the partition table file " + choices.pitPath +
                    " (" + SystemText(error) + ")");
    }
    if (const std::string problem = ReadTable(pit, 0, pit.Size(), &chosen); !problem.empty()) {
      return Refuse("Re-Partition: the partition table file " + choices.pitPath +
                    " is not usable: " + problem);
    }
    table = &chosen;
    tableSource = BaseName(choices.pitPath);
  }
  // The images of a compressed file are known only once it is decompressed.
  if (table == nullptr || compressed) return {};
  return CheckMapping(*table, tableSource, listings);
}

}  // namespace kivo
