/*
 * Gives each test a private temporary folder and fills it with inputs: patterned, sparse or
 * literal files, and tar or md5sum-signed packages built by shelling out with the folder as the
 * working directory. Every maker returns the full path inside the folder. Tar and Md5Package
 * expect their input files to be written there first. The destructor deletes the folder and
 * everything in it. RunShell reports a command's exit code, and ReadBytes reads a range back so
 * tests can compare bytes.
 */
#include "PackageWorkspace.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kivo::test {

PackageWorkspace::PackageWorkspace() {
  char pattern[] = "/tmp/kivo-packages-XXXXXX";
  // mkdtemp rewrites the X's in place, so the pattern must be a writable array; if the folder
  // cannot be made, the run aborts.
  if (mkdtemp(pattern) == nullptr) std::abort();
  m_dir = pattern;
}

PackageWorkspace::~PackageWorkspace() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(m_dir, ignored);
}

std::string PackageWorkspace::MakeFile(const std::string& name, std::uint64_t size,
                                       unsigned seed) {
  std::string bytes(size, '\0');
  // With seed 1 the bytes are 1, 8, 15, ...; the pattern repeats every 251 bytes, a period that
  // does not divide 512-byte tar blocks.
  for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((seed + i * 7) % 251);
  return WriteBytes(name, bytes);
}

std::string PackageWorkspace::WriteBytes(const std::string& name, const std::string& bytes) {
  const std::string path = Path(name);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // path is returned.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

std::string PackageWorkspace::MakeSparse(const std::string& name, std::uint64_t size) {
  const std::string path = WriteBytes(name, "");
  std::filesystem::resize_file(path, size);
  return path;
}

std::string PackageWorkspace::Tar(const std::string& archive, const std::string& format,
                                  const std::vector<std::string>& members) {
  std::string command = "cd '" + m_dir + "' && tar --format=" + format + " -cf '" + archive + "'";
  for (const std::string& member : members) command += " '" + member + "'";
  if (RunShell(command) != 0) std::abort();
  return Path(archive);
}

std::string PackageWorkspace::Md5Package(const std::string& file) {
  const std::string command = "cd '" + m_dir + "' && cp '" + file + "' '" + file +
                              ".md5' && md5sum '" + file + "' >> '" + file + ".md5'";
  if (RunShell(command) != 0) std::abort();
  return Path(file + ".md5");
}

int RunShell(const std::string& command) {
  const int status = std::system(command.c_str());
  // A command ended by a signal also yields -1, the same as one that could not run.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string ReadBytes(const std::string& path, std::uint64_t offset, std::uint64_t size) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes;
  char buffer[65536];
  while (size > 0 && in) {
    in.read(buffer, static_cast<std::streamsize>(std::min<std::uint64_t>(size, sizeof buffer)));
    const auto got = static_cast<std::uint64_t>(in.gcount());
    bytes.append(buffer, got);
    size -= got;
  }
  return bytes;
}

}  // namespace kivo::test
