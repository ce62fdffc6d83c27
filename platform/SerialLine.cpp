/*
 * Opens a tty as a raw serial line at one of a fixed set of speeds and holds it exclusively
 * through both flock and TIOCEXCL. Reads and writes do not block. Open takes these steps in order
 * and undoes what it has taken through CloseDescriptor on any failure. Write waits for room with
 * poll, but only up to the caller's deadline. Close drops DTR, flushes and releases the line.
 */
#include "platform/SerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Clock.h"

namespace platform {

namespace {

struct BaudEntry {
  std::uint32_t baud;
  speed_t speed;
};

// Only these rates are accepted; any other baud makes Open fail with EINVAL before the device is
// opened.
constexpr BaudEntry kBaudRates[] = {
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool SpeedOf(std::uint32_t baud, speed_t* speed) {
  for (const BaudEntry& entry : kBaudRates) {
    if (entry.baud == baud) {
      *speed = entry.speed;
      return true;
    }
  }
  return false;
}

// Raw 8N1 at the given speed, no flow control, reads that never block.
[[nodiscard]] bool ConfigureLine(int fd, speed_t speed) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF | IXANY | INPCK);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  // VMIN and VTIME of 0 make read return at once with whatever is buffered, possibly nothing.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Releases the exclusive use taken (so the next open of this tty is not refused) and
// closes; closing also drops the flock. Returns the error it was given.
int CloseDescriptor(int fd, bool exclusive, int error) {
  if (exclusive) ioctl(fd, TIOCNXCL);
  close(fd);
  return error;
}

}  // namespace

SerialLine::~SerialLine() { Close(); }

int SerialLine::Open(const std::string& device, std::uint32_t baud) {
  if (IsOpen()) return EBUSY;
  speed_t speed;
  if (device.empty()) return ENOENT;
  if (!SpeedOf(baud, &speed)) return EINVAL;

  int fd;
  do {
    // O_NONBLOCK keeps open from waiting on the modem lines, and O_NOCTTY keeps the tty from
    // becoming the process's controlling terminal.
    fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) return errno;

  // Only a tty is a serial line; anything else (a regular file, /dev/null) is refused
  // before a byte is written to it.
  if (!isatty(fd)) return CloseDescriptor(fd, false, ENOTTY);
  // With LOCK_NB, a line whose flock another open descriptor holds fails here at once, so two
  // openers never share it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return CloseDescriptor(fd, false, errno);
  if (ioctl(fd, TIOCEXCL) != 0) return CloseDescriptor(fd, true, errno);
  if (!ConfigureLine(fd, speed)) return CloseDescriptor(fd, true, errno != 0 ? errno : EIO);
  // Discards bytes that were queued before the line was configured, in both directions.
  tcflush(fd, TCIOFLUSH);
  m_fd = fd;
  return 0;
}

std::size_t SerialLine::Waiting() const {
  int waiting = 0;
  // FIONREAD gives the count of received bytes not yet read; an error or a closed line gives 0.
  if (!IsOpen() || ioctl(m_fd, FIONREAD, &waiting) != 0 || waiting <= 0) return 0;
  return static_cast<std::size_t>(waiting);
}

std::size_t SerialLine::Read(void* buffer, std::size_t max) {
  if (!IsOpen() || max == 0) return 0;
  ssize_t got;
  do {
    got = read(m_fd, buffer, max);
  } while (got == -1 && errno == EINTR);
  // Zero stands alike for nothing available, an error, or a max of 0.
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

std::size_t SerialLine::Write(const void* data, std::size_t count, std::uint32_t waitMs,
                              bool* finishedAtOnce) {
  if (finishedAtOnce != nullptr) *finishedAtOnce = false;
  if (!IsOpen()) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const std::uint64_t deadline = TickMs() + waitMs;
  std::size_t done = 0;
  bool first = true;
  while (done < count) {
    ssize_t put = write(m_fd, bytes + done, count - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      // finishedAtOnce is set only when the very first write took all count bytes.
      if (first && done == count && finishedAtOnce != nullptr) *finishedAtOnce = true;
      first = false;
      continue;
    }
    first = false;
    if (put == -1 && errno == EINTR) continue;
    if (put == -1 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    // The output queue is full: wait for room, but never past the deadline.
    std::uint64_t now = TickMs();
    // With waitMs 0 the deadline has already been reached, so the first full queue ends the loop
    // and the partial count is returned.
    if (now >= deadline) break;
    pollfd pfd{m_fd, POLLOUT, 0};
    int ready = poll(&pfd, 1, static_cast<int>(deadline - now));
    if (ready == -1 && errno != EINTR) break;
    if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
  }
  return done;
}

void SerialLine::Close() {
  if (!IsOpen()) return;
  int dtr = TIOCM_DTR;
  ioctl(m_fd, TIOCMBIC, &dtr);
  tcflush(m_fd, TCIOFLUSH);
  CloseDescriptor(m_fd, true, 0);
  m_fd = -1;
}

}  // namespace platform
