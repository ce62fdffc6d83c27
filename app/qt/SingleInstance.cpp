#include "app/qt/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kivo::gui {

SingleInstance::~SingleInstance() {
  if (m_fd >= 0) close(m_fd);
}

std::string SingleInstance::RuntimeFolder() {
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

bool SingleInstance::Acquire(const std::string& folder, const std::string& name) {
  if (m_fd >= 0) return true;
  const std::string path = folder + "/" + name + ".lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // nowhere to keep a lock: nothing to compare with
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    close(fd);
    return false;
  }
  m_fd = fd;
  return true;
}

}  // namespace kivo::gui
