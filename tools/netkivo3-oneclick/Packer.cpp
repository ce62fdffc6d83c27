/*
 * PackOneClick builds a one-click executable in a fixed order. It opens the program and refuses
 * one that already ends in a signed trailer, inspects each role's file, opens the optional
 * partition table and plans the layout; only then does it write. The program, the role files in
 * role order, the table and finally the trailer from BuildTrailer are appended to an OutputFile,
 * which is committed at the end. Any earlier return leaves the partial output for that
 * OutputFile's destructor to remove. Warnings are added for settings that pack but have no effect.
 */
#include "Packer.h"

#include "OutputFile.h"
#include "PackInputs.h"
#include "firmware/OneClickDirectory.h"
#include "platform/File.h"
#include "platform/PathInfo.h"
#include "session/OneClickTrailer.h"
#include "session/Protocol.h"

namespace kivo::oneclick {
namespace {

// Checks the last OneClickTrailer::kSize bytes for the trailer's signature; a shorter file or a
// short read counts as not packed.
bool IsOneClick(const platform::File& exe, std::uint64_t size) {
  if (size < OneClickTrailer::kSize) return false;
  OneClickTrailer tail;
  if (exe.ReadAt(size - OneClickTrailer::kSize, tail.bytes.data(), tail.bytes.size()) !=
      static_cast<std::int64_t>(tail.bytes.size())) {
    return false;
  }
  return tail.HasSignature();
}

OneClickTrailer BuildTrailer(const PackOptions& options, const PackLayout& layout,
                             const std::array<EmbeddedFile, kPackRoles>& files,
                             std::uint64_t pitSize) {
  OneClickTrailer trailer;
  auto put = [&trailer](std::size_t offset, std::uint64_t value) {
    // Narrows to 32 bits; PlanLayout has already kept every offset and size below 4 GiB, so
    // nothing is lost.
    protocol::PutLe32(trailer.bytes.data() + offset, static_cast<std::int32_t>(value));
  };
  put(OneClickTrailer::kPitWord0Offset, layout.pitOffset);
  put(OneClickTrailer::kPitWord1Offset, pitSize);
  put(OneClickTrailer::kRePartitionOffset, options.rePartition);
  put(OneClickTrailer::kBootUpdateOffset, options.bootUpdate);
  put(OneClickTrailer::kEfsClearOffset, options.efsClear);
  put(OneClickTrailer::kAutoRebootOffset, options.autoReboot);
  for (int role = 0; role < kPackRoles; ++role) {
    // Roles without a file get no directory entry.
    if (files[role].size == 0) continue;
    OneClickImage image;
    image.offset = static_cast<std::uint32_t>(layout.fileOffset[role]);
    image.length = static_cast<std::uint32_t>(files[role].size);
    image.kind = files[role].kind;
    image.name = files[role].name;
    WriteDirectoryEntry(trailer, role, image);
  }
  // Signed last, after every field is in place.
  trailer.SetSignature();
  return trailer;
}

}  // namespace

bool PackOneClick(const PackOptions& options, std::string* error,
                  std::vector<std::string>* warnings) {
  platform::File exe;
  const std::int64_t exeSize = exe.OpenRead(options.executable) ? exe.Size() : -1;
  if (exeSize < 0) {
    *error = options.executable + ": cannot be opened";
    return false;
  }
  if (IsOneClick(exe, static_cast<std::uint64_t>(exeSize))) {
    *error = options.executable + ": is already a one-click executable";
    return false;
  }

  std::array<EmbeddedFile, kPackRoles> files;
  std::array<std::uint64_t, kPackRoles> sizes{};
  const EmbeddedFile* pitCarrier = nullptr;
  for (int role = 0; role < kPackRoles; ++role) {
    if (options.roleFiles[role].empty()) continue;
    if (!InspectRoleFile(options.roleFiles[role], &files[role], error)) return false;
    sizes[role] = files[role].size;
    // When several packages carry a table, the warning names the one from the last such role.
    if (files[role].carriesPit) pitCarrier = &files[role];
  }

  platform::File pit;
  std::uint64_t pitSize = 0;
  if (!options.pitFile.empty()) {
    const std::int64_t size = pit.OpenRead(options.pitFile) ? pit.Size() : -1;
    if (size <= 0) {
      *error = options.pitFile + (size < 0 ? ": cannot be opened" : ": is empty");
      return false;
    }
    pitSize = static_cast<std::uint64_t>(size);
    if (pitCarrier) {
      warnings->push_back("the partition table inside " + pitCarrier->path +
                          " replaces " + options.pitFile + " when the phones are written");
    }
    if (!options.rePartition) {
      warnings->push_back(options.pitFile + " is embedded but not sent: --repartition is off");
    }
  }
  if (options.rePartition && pitSize == 0 && !pitCarrier) {
    *error = "--repartition needs a partition table: --pit FILE, or one inside a package";
    return false;
  }

  PackLayout layout;
  if (!PlanLayout(static_cast<std::uint64_t>(exeSize), sizes, pitSize, &layout, error)) {
    return false;
  }

  const platform::PathInfo exeInfo = platform::LookAt(exe.Descriptor());
  // The output keeps the program's permission bits, or gets 0755 when they cannot be read.
  const unsigned mode = exeInfo.error == 0 ? exeInfo.permissions : 0755;
  OutputFile out;
  if (!out.Create(options.output, mode, error) ||
      !out.CopyFrom(exe, options.executable, static_cast<std::uint64_t>(exeSize), error)) {
    return false;
  }
  // Uses the same role order as PlanLayout, so each file lands at the offset written into the
  // trailer.
  for (const EmbeddedFile& file : files) {
    if (file.size == 0) continue;
    platform::File in;
    // Reopened by path; CopyFrom copies exactly the size measured during inspection.
    if (!in.OpenRead(file.path)) {
      *error = file.path + ": cannot be opened";
      return false;
    }
    if (!out.CopyFrom(in, file.path, file.size, error)) return false;
  }
  // pit is still open from the size check above.
  if (pitSize != 0 && !out.CopyFrom(pit, options.pitFile, pitSize, error)) return false;
  const OneClickTrailer trailer = BuildTrailer(options, layout, files, pitSize);
  return out.Write(trailer.bytes.data(), trailer.bytes.size(), error) && out.Commit(error);
}

}  // namespace kivo::oneclick
