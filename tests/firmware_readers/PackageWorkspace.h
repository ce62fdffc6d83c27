// A private folder where the reader tests make their firmware files: packages by
// GNU tar and md5sum, plain files, and hand-patched broken copies. Removed with
// everything in it when the object goes away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivo::test {

class PackageWorkspace {
 public:
  PackageWorkspace();
  ~PackageWorkspace();
  PackageWorkspace(const PackageWorkspace&) = delete;
  PackageWorkspace& operator=(const PackageWorkspace&) = delete;

  std::string Path(const std::string& name) const { return m_dir + "/" + name; }

  // A file of size bytes whose byte i is (seed + i * 7) mod 251.
  std::string MakeFile(const std::string& name, std::uint64_t size, unsigned seed = 1);
  std::string WriteBytes(const std::string& name, const std::string& bytes);
  // A sparse file of size bytes (no data blocks written).
  std::string MakeSparse(const std::string& name, std::uint64_t size);
  // Runs GNU tar in the folder: tar --format=FORMAT -cf ARCHIVE MEMBERS...
  std::string Tar(const std::string& archive, const std::string& format,
                  const std::vector<std::string>& members);
  // FILE.md5: FILE followed by md5sum's line for it, the way packages are signed.
  std::string Md5Package(const std::string& file);

 private:
  std::string m_dir;
};

// Runs a shell command line; returns its exit status (-1 when it could not run).
int RunShell(const std::string& command);
// The whole content of a file, or of size bytes of it from offset.
std::string ReadBytes(const std::string& path, std::uint64_t offset = 0,
                      std::uint64_t size = UINT64_MAX);

}  // namespace kivo::test
