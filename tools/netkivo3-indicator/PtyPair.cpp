/*
 * Opens a pseudo-terminal pair and keeps both ends open, puts the slave into raw 115200 mode and
 * makes the master non-blocking; SlaveWaiting asks the slave end how many bytes are still unread.
 * Open stops at the first failing step and leaves any descriptor it already opened for the
 * destructor to close.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kivo::sim {

namespace {

// Reads errno, so it must run straight after the failing call, before anything else can change it.
std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

PtyPair::~PtyPair() {
  if (m_slave != -1) close(m_slave);
  if (m_master != -1) close(m_master);
}

bool PtyPair::Open(std::string* err) {
  m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m_master == -1) {
    *err = Reason("posix_openpt");
    return false;
  }
  if (grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
    *err = Reason("grantpt/unlockpt");
    return false;
  }
  char name[128];
  if (ptsname_r(m_master, name, sizeof name) != 0) {
    *err = Reason("ptsname_r");
    return false;
  }
  m_slavePath = name;
  m_slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m_slave == -1) {
    *err = Reason(name);
    return false;
  }
  // Raw from the start: no echo of the station's frames back into the master, no
  // line editing of the replies.
  termios tio{};
  if (tcgetattr(m_slave, &tio) != 0) {
    *err = Reason("tcgetattr");
    return false;
  }
  cfmakeraw(&tio);
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  if (tcsetattr(m_slave, TCSANOW, &tio) != 0) {
    *err = Reason("tcsetattr");
    return false;
  }
  // Non-blocking, so reads and writes on the master return at once instead of waiting.
  int flags = fcntl(m_master, F_GETFL);
  if (flags == -1 || fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0) {
    *err = Reason("fcntl");
    return false;
  }
  return true;
}

std::size_t PtyPair::SlaveWaiting() const {
  int waiting = 0;
  // A closed slave or a failing ioctl counts as nothing waiting.
  if (m_slave == -1 || ioctl(m_slave, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
  return static_cast<std::size_t>(waiting);
}

}  // namespace kivo::sim
