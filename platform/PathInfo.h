// What the file system says about a path without opening it: its kind, size and
// time of change (stat), and whether this process may read it (access). errno
// becomes the result here. Any thread may call.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct PathInfo {
  int error = 0;             // why the path could not be looked at; 0 when it could
  bool folder = false;
  bool regular = false;      // a regular file (not a folder, device, pipe or socket)
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;  // time of the last change, ns since 1970
  unsigned permissions = 0;     // the mode's permission bits (07777)
};

// Looks at path, following symbolic links.
[[nodiscard]] PathInfo LookAt(const std::string& path);
// Looks at the file fd is open on.
[[nodiscard]] PathInfo LookAt(int fd);

// Makes the folder path (mode less the umask); 0 when it was made or something of any
// kind is there already (LookAt tells what), else why not.
[[nodiscard]] int MakeFolder(const std::string& path, unsigned mode);

// 0 when this process may read path, else why not.
[[nodiscard]] int CanRead(const std::string& path);

// True when fd is open on a regular file (an output that can hold gaps).
bool IsRegularFile(int fd);

}  // namespace platform
