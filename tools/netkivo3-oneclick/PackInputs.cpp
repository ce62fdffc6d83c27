/*
 * InspectRoleFile fills an EmbeddedFile from one path: its name, size and a kind chosen by suffix,
 * then the checks for that kind. Tar packages, plain or inside an MD5-trailed file, are walked
 * member by member through CheckTar. That walk also marks a file that carries a partition table.
 */
#include "PackInputs.h"

#include <filesystem>

#include "firmware/ImageEntry.h"
#include "firmware/NameRules.h"
#include "firmware/OneClickDirectory.h"
#include "firmware/PackageMd5.h"
#include "firmware/TarWalk.h"
#include "platform/File.h"

namespace kivo::oneclick {
namespace {

// Walks the tar members in [0, limit) as a session would; notes a partition table.
bool CheckTar(const platform::File& in, std::uint64_t limit, EmbeddedFile* file,
              std::string* error) {
  // Adapts the file to the reader WalkTar takes, reading at absolute offsets.
  auto read = [&in](std::uint64_t offset, void* buffer, std::size_t len) {
    return in.ReadAt(offset, buffer, len);
  };
  auto visit = [file](const TarMember& member) {
    if (member.partitionTable) file->carriesPit = true;
  };
  std::uint64_t where = 0;
  TarWalkError walk = WalkTar(read, 0, limit, visit, &where);
  if (walk != TarWalkError::kNone) {
    *error = file->path + ": " + TarWalkErrorText(walk) + " (offset " + std::to_string(where) + ")";
    return false;
  }
  return true;
}

}  // namespace

bool InspectRoleFile(const std::string& path, EmbeddedFile* file, std::string* error) {
  file->path = path;
  file->name = std::filesystem::path(path).filename().string();
  platform::File in;
  const std::int64_t size = in.OpenRead(path) ? in.Size() : -1;
  if (size < 0) {
    *error = path + ": cannot be opened";
    return false;
  }
  if (size == 0) {
    *error = path + ": is empty";
    return false;
  }
  file->size = static_cast<std::uint64_t>(size);
  // Names must be shorter than kDirNameBytes to fit the directory entry.
  if (file->name.size() >= kDirNameBytes) {
    *error = path + ": the file name is longer than " + std::to_string(kDirNameBytes - 1) + " bytes";
    return false;
  }

  // Suffixes are compared ignoring case, so 'AP.TAR' is a tar package; anything not ending in .tar
  // or .md5 falls through to a raw binary.
  if (HasSuffixIgnoringCase(file->name, ".tar")) {
    file->kind = ONECLICK_TAR;
    return CheckTar(in, file->size, file, error);
  }
  if (HasSuffixIgnoringCase(file->name, ".md5")) {
    file->kind = ONECLICK_MD5_PACKAGE;
    if (!HasSuffixIgnoringCase(file->name, ".tar.md5")) {
      *error = path + ": only tar packages with MD5 trailer (.tar.md5) can be embedded";
      return false;
    }
    std::optional<std::uint64_t> payload = Md5PayloadLength(file->size, file->name);
    if (!payload || !VerifyPackageMd5(path, {})) {
      *error = path + ": the MD5 trailer does not match the package";
      return false;
    }
    // The walk stops at the payload length, so the MD5 trailer is not read as tar data.
    return CheckTar(in, *payload, file, error);
  }
  file->kind = ONECLICK_RAW_BINARY;
  if (file->name.size() >= kImageNameSize) {
    *error = path + ": a raw binary's name is matched against the partition table and may "
                    "have at most 31 characters";
    return false;
  }
  return true;
}

}  // namespace kivo::oneclick
