// The single-instance rule: an exclusive lock (platform::LockFile) on a lock file
// named after the program ("<name>.lock" in the runtime folder). The lock is held for
// the life of the object; the kernel drops it when the process ends, however it ends.
// GUI thread only.
#pragma once

#include <string>

#include "platform/LockFile.h"

namespace kivo::gui {

class SingleInstance {
 public:
  SingleInstance() = default;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this object now holds the lock for name; false when another holder
  // (another process, or another object here) has it. A lock file that cannot be
  // opened at all counts as held: the program then runs as the only instance.
  bool Acquire(const std::string& folder, const std::string& name);
  bool Holds() const { return m_lock.Holds(); }

  // The folder for the program's runtime files: $XDG_RUNTIME_DIR or /tmp.
  static std::string RuntimeFolder();

 private:
  platform::LockFile m_lock;
};

}  // namespace kivo::gui
