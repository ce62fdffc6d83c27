// The file the packer writes: created beside its final name and moved there only
// when Commit succeeds, so a failed run never leaves a half-written executable.
// Single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/WritableFile.h"

namespace platform {
class File;
}

namespace kivo::oneclick {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file with the given permission bits.
  bool Create(const std::string& path, unsigned mode, std::string* error);
  bool Write(const void* data, std::size_t len, std::string* error);
  // Copies size bytes from the start of in.
  bool CopyFrom(const platform::File& in, const std::string& inPath, std::uint64_t size,
                std::string* error);
  // Closes the file and gives it its final name.
  bool Commit(std::string* error);

 private:
  std::string m_path;
  std::string m_tempPath;
  platform::WritableFile m_file;
};

}  // namespace kivo::oneclick
