// libFuzzer target: the front ends' readiness check over a role file of arbitrary
// bytes. The first byte picks the file's kind and whether the same bytes are also
// the partition table of a run that re-partitions; the rest is the file. Besides the
// sanitizers, it traps when a refusal does not name the role or says nothing, or a
// selection holding a refused file is accepted.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/RunReadiness.h"

namespace {

constexpr const char* kNames[] = {"AP.tar", "AP.tar.md5", "modem.bin", "AP.smd"};

// A private folder for the files of every input, made once.
const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/kivo-fuzz-readiness-XXXXXX";
    return std::string(::mkdtemp(pattern) != nullptr ? pattern : "/tmp");
  }();
  return folder;
}

bool Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    ok = n > 0;
    done += ok ? static_cast<std::size_t>(n) : 0;
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::string path = Folder() + "/" + kNames[selector % 4];
  if (!Write(path, data + 1, size - 1)) return 0;

  const kivo::Readiness file = kivo::CheckRoleFile(kivo::ROLE_AP, path);
  if (!file.ok && file.reason.rfind("AP: ", 0) != 0) __builtin_trap();  // names the role

  kivo::RunChoices choices;
  choices.roleSelected[kivo::ROLE_AP] = true;
  choices.rolePath[kivo::ROLE_AP] = path;
  if (selector & 4) {
    choices.rePartition = true;
    const std::string table = Folder() + "/table.pit";
    if (!Write(table, data + 1, size - 1)) return 0;
    choices.pitPath = table;
  }
  const kivo::Readiness run = kivo::CheckRunSelection(choices, 16384);
  // The selection holds the file: a refused file refuses the run.
  if (!file.ok && run.ok) __builtin_trap();
  if (!run.ok && run.reason.empty()) __builtin_trap();
  ::unlink(path.c_str());
  return 0;
}
