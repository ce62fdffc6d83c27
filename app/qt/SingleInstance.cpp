#include "app/qt/SingleInstance.h"

#include <cstdlib>

namespace kivo::gui {

SingleInstance::~SingleInstance() = default;

std::string SingleInstance::RuntimeFolder() {
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

bool SingleInstance::Acquire(const std::string& folder, const std::string& name) {
  // A lock file that cannot be opened leaves nothing to compare with: run alone.
  return m_lock.Take(folder + "/" + name + ".lock") != platform::LockStatus::kHeld;
}

}  // namespace kivo::gui
