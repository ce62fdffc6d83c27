// A lock on a file (flock), exclusive or shared, held for the life of the object;
// the kernel drops it when the process ends, however it ends. EINTR is retried and
// errno becomes the result here. Not thread-safe: one owner makes every call.
#pragma once

#include <string>

namespace platform {

enum class LockStatus {
  kTaken,       // this object holds the lock now
  kHeld,        // another holder (another process, or another object here) has it
  kCannotOpen,  // the lock file cannot be opened or made
};

enum class LockMode {
  kExclusive,  // the one holder
  kShared,     // one of any number of shared holders, with no exclusive one
};

class LockFile {
 public:
  LockFile() = default;
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Opens (making it, mode 0600, when missing) and locks path exclusively without
  // waiting; when the lock is held elsewhere the file is closed again. When this
  // object already holds a lock it keeps it and says kTaken.
  [[nodiscard]] LockStatus Take(const std::string& path);
  bool Holds() const { return m_bLocked; }

  // Opens path (making it with mode, less the umask, when missing) without locking
  // it yet; 0, or why not. Call only while nothing is open.
  [[nodiscard]] int Open(const std::string& path, unsigned mode);
  // Locks the opened file in mode without waiting, or turns the lock held into mode:
  // kTaken, kHeld while another holder's lock excludes it, kCannotOpen when nothing
  // is open. A lock that cannot be turned is lost (the kernel drops it first).
  [[nodiscard]] LockStatus TryLock(LockMode mode);
  // The same, waiting as long as another holder's lock excludes it; 0, or why not.
  [[nodiscard]] int Lock(LockMode mode);

 private:
  int m_fd = -1;
  bool m_bLocked = false;
};

}  // namespace platform
