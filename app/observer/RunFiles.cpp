/*
 * Builds the run's list of chosen role files for the records. Unticked or empty roles are skipped.
 * Each remaining file gets its base name, its SHA-256 and size from the digest cache, and the MD5
 * read from an ".md5" trailer when there is one. OptionsOf copies the run's option flags into the
 * record's form.
 */
#include "app/observer/RunFiles.h"

#include <strings.h>

#include <cctype>

#include "firmware/PackageMd5.h"
#include "platform/File.h"

namespace kivo::observer {
namespace {

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The comparison ignores case, so a name ending in ".MD5" also counts.
bool NamedMd5(const std::string& path) {
  return path.size() >= 4 && ::strcasecmp(path.c_str() + path.size() - 4, ".md5") == 0;
}

}  // namespace

std::string TrailerMd5(const std::string& path) {
  if (!NamedMd5(path)) return {};
  platform::File file;
  if (!file.OpenRead(path)) return {};
  const std::int64_t size = file.Size();
  if (size < 0) return {};
  // The returned length is the offset at which the digest text is read. No value means the file
  // has no trailer of that shape, so the result is empty.
  const auto payload = Md5PayloadLength(static_cast<std::uint64_t>(size), BaseName(path));
  if (!payload) return {};
  char digits[kMd5DigestChars];
  // A short read, such as a file that ends before the full digest, gives an empty result.
  if (file.ReadAt(*payload, digits, sizeof digits) != static_cast<std::int64_t>(sizeof digits)) {
    return {};
  }
  std::string md5;
  for (char c : digits) {
    // Any non-hex character rejects the whole trailer. Upper-case digits are folded to lower case.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    md5 += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return md5;
}

bool DescribeRunFiles(const RunChoices& choices, records::DigestCache& digests,
                      std::vector<records::RecordFile>* files, std::string* error) {
  files->clear();
  for (int role = 0; role < kRoleCount; ++role) {
    const auto index = static_cast<std::size_t>(role);
    // One index selects the tick, the path and the role name in kRoleNames alike.
    if (!choices.roleSelected[index] || choices.rolePath[index].empty()) continue;
    const std::string& path = choices.rolePath[index];
    records::RecordFile f;
    f.role = records::kRoleNames[index];
    f.name = BaseName(path);
    records::FileStamp stamp;
    // The first file whose digest fails stops the loop with error set. The entries already pushed
    // remain in *files.
    if (!digests.Sha256(path, &f.sha256, &stamp, error)) return false;
    f.size = stamp.size;
    // Files not named ".md5" get an empty md5 field.
    f.md5 = TrailerMd5(path);
    files->push_back(std::move(f));
  }
  return true;
}

records::RunOptions OptionsOf(const RunChoices& c) {
  records::RunOptions o;
  o.rePartition = c.rePartition;
  o.nandErase = c.nandErase;
  o.flashLock = c.flashLock;
  o.tFlash = c.tFlash;
  o.resetTime = c.fResetTime;
  o.autoReboot = c.autoReboot;
  o.efsClear = c.phoneEfsClear;
  o.bootUpdate = c.phoneBootUpdate;
  return o;
}

}  // namespace kivo::observer
