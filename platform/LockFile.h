// An exclusive lock on a file (flock), held for the life of the object; the kernel
// drops it when the process ends, however it ends. errno becomes the result here.
// Not thread-safe: one owner makes every call.
#pragma once

#include <string>

namespace platform {

enum class LockStatus {
  kTaken,       // this object holds the lock now
  kHeld,        // another holder (another process, or another object here) has it
  kCannotOpen,  // the lock file cannot be opened or made
};

class LockFile {
 public:
  LockFile() = default;
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Opens (making it, mode 0600, when missing) and locks path without waiting. When
  // this object already holds a lock it keeps it and says kTaken.
  LockStatus Take(const std::string& path);
  bool Holds() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace platform
