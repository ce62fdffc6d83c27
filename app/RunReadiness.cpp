#include "app/RunReadiness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/IniConfig.h"
#include "archive/DecompressedName.h"
#include "firmware/ImageEntry.h"
#include "firmware/NameRules.h"
#include "firmware/PackageMd5.h"
#include "firmware/PitTable.h"
#include "firmware/TarWalk.h"
#include "platform/File.h"
#include "session/OneClickTrailer.h"

namespace kivo {
namespace {

Readiness Refuse(std::string reason) { return Readiness{false, std::move(reason)}; }

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::string SystemText(int errorNumber) {
  char text[256];
  return ::strerror_r(errorNumber, text, sizeof text);  // the GNU variant
}

// Empty when the size bytes at offset of file hold a partition table the device
// can take; otherwise why not.
std::string PitProblem(const platform::File& file, std::uint64_t offset, std::int64_t size) {
  if (size < 0) return "it cannot be read";
  const std::int64_t fileSize = file.Size();
  if (fileSize < 0) return "it cannot be read";
  if (offset > static_cast<std::uint64_t>(fileSize) ||
      static_cast<std::uint64_t>(size) > static_cast<std::uint64_t>(fileSize) - offset) {
    return "it ends before the table does";
  }
  if (!PitTable::IsAcceptableSize(size)) {
    return "a table of " + std::to_string(size) + " bytes is not a partition table";
  }
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  PitTable table;
  if (file.ReadAt(offset, bytes.data(), bytes.size()) != size) return "it cannot be read";
  if (!table.Parse(bytes.data(), bytes.size())) {
    return "its header announces entries that it does not hold";
  }
  return {};
}

// The images and the partition table that the tar walk over [start, limit) of a
// package finds, as the session's file analysis lists them.
Readiness CheckPackage(const std::string& role, const platform::File& file, std::uint64_t start,
                       std::uint64_t limit, const std::string& name, bool* carriesPit) {
  int images = 0;
  bool pit = false;
  std::uint64_t pitOffset = 0;
  std::uint64_t pitSize = 0;
  auto visit = [&](const TarMember& member) {
    if (member.partitionTable) {
      pit = true;
      pitOffset = member.dataOffset;
      pitSize = member.size;
    } else if (!EqualsIgnoringCase(member.name, kUfsHeaderName)) {
      ++images;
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
  if (images == 0) return Refuse(role + ": " + name + " lists no image");
  if (pit) {
    const std::string problem = PitProblem(file, pitOffset, static_cast<std::int64_t>(pitSize));
    if (!problem.empty()) {
      return Refuse(role + ": the partition table in " + name + " is not usable: " + problem);
    }
    *carriesPit = true;
  }
  return {};
}

// CheckRoleFile, telling also whether the package carries a partition table.
Readiness CheckFile(int roleIndex, const std::string& path, bool* carriesPit) {
  const std::string role = RoleName(roleIndex);
  if (path.empty()) return Refuse(role + ": no file is chosen");
  const std::optional<std::string> decompressed = DecompressedName(path);
  const std::string kindPath = decompressed.value_or(path);
  const std::string name = BaseName(kindPath);

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), R_OK) != 0) {
    return Refuse(role + ": cannot read " + path + " (" + SystemText(errno) + ")");
  }
  if (S_ISDIR(st.st_mode)) return Refuse(role + ": " + path + " is a folder, not a file");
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
  if (!S_ISREG(st.st_mode)) return Refuse(role + ": " + path + " is not a regular file");

  platform::File file;
  const std::int64_t size = file.OpenRead(path) ? file.Size() : -1;
  if (size < 0) return Refuse(role + ": cannot read " + path + " (" + SystemText(errno) + ")");

  switch (kind) {
    case RoleFileKind::kTar:
      return CheckPackage(role, file, 0, static_cast<std::uint64_t>(size), name, carriesPit);
    case RoleFileKind::kMd5Package: {
      const std::optional<std::uint64_t> payload =
          Md5PayloadLength(static_cast<std::uint64_t>(size), name);
      if (!payload) return Refuse(role + ": " + name + " is shorter than its MD5 trailer");
      if (!Md5PackageHoldsTar(path)) return {};  // one image: its payload
      return CheckPackage(role, file, 0, *payload, name, carriesPit);
    }
    case RoleFileKind::kRawBinary:
      // The name is what the partition table is searched for.
      if (name.size() >= kImageNameSize) {
        return Refuse(role + ": the image name " + name + " is longer than " +
                      std::to_string(kImageNameSize - 1) + " characters");
      }
      return {};
    case RoleFileKind::kSmd:
    case RoleFileKind::kUnsupported:
      break;
  }
  return {};
}

}  // namespace

Readiness CheckRoleFile(int role, const std::string& path) {
  bool carriesPit = false;
  return CheckFile(role, path, &carriesPit);
}

Readiness CheckRunSelection(const RunChoices& choices, int packetSize) {
  if (const std::string problem = PacketSizeWarning(packetSize); !problem.empty()) {
    return Refuse(problem);
  }
  // Device information runs read no file; a one-click build carries its own.
  if (choices.deviceInfo || ProgramIsOneClick()) return {};

  bool packageCarriesPit = false;
  for (int role = 0; role < kRoleCount; ++role) {
    const auto index = static_cast<std::size_t>(role);
    if (!choices.roleSelected[index]) continue;
    if (choices.rolePath[index].empty()) {
      return Refuse(std::string(RoleName(role)) + " is ticked but no file is chosen");
    }
    bool carriesPit = false;
    if (Readiness r = CheckFile(role, choices.rolePath[index], &carriesPit); !r) return r;
    packageCarriesPit = packageCarriesPit || carriesPit;
  }

  // A package's own table is the one written; otherwise the chosen file must be.
  if (!choices.rePartition || packageCarriesPit) return {};
  if (choices.pitPath.empty()) {
    return Refuse("Re-Partition is ticked but no partition table (.pit) file is chosen");
  }
  platform::File pit;
  if (!pit.OpenRead(choices.pitPath)) {
    return Refuse("Re-Partition: cannot read the partition table file " + choices.pitPath +
                  " (" + SystemText(errno) + ")");
  }
  if (const std::string problem = PitProblem(pit, 0, pit.Size()); !problem.empty()) {
    return Refuse("Re-Partition: the partition table file " + choices.pitPath +
                  " is not usable: " + problem);
  }
  return {};
}

}  // namespace kivo
