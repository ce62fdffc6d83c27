// The serial line on a pseudo-terminal: what is not a tty or a known speed is refused
// with its reason, the line is held exclusively until closed, it is raw 8N1, reads
// never wait, and a write into a full queue gives up instead of hanging.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/SerialLine.h"

namespace kivo::test {
namespace {

constexpr std::uint32_t kBaud = 115200;

// A pseudo-terminal: the master end plays the device at the far end of the line.
class Pty {
 public:
  Pty() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return;
    const char* name = ptsname(m_master);
    if (name != nullptr) m_slave = name;
  }
  ~Pty() {
    if (m_master >= 0) close(m_master);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool Ok() const { return !m_slave.empty(); }
  int Master() const { return m_master; }
  const std::string& SlavePath() const { return m_slave; }

 private:
  int m_master = -1;
  std::string m_slave;
};

class SerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_pty.Ok()) << "no pseudo-terminal: " << errno; }

  // Waits (without a clock) until the line has at least count bytes to read.
  static bool WaitFor(const platform::SerialLine& line, std::size_t count) {
    for (int i = 0; i < 5000 && line.Waiting() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return line.Waiting() >= count;
  }

  Pty m_pty;
};

TEST_F(SerialLineTest, RefusesWhatIsNotASerialLineWithItsReason) {
  char dir[] = "/tmp/netkivo3-serial-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/not-a-line";
  const int made = open(file.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(made, 0);
  ASSERT_EQ(write(made, "keep", 4), 4);
  close(made);

  struct Case {
    std::string device;
    std::uint32_t baud;
    int error;
  };
  const Case cases[] = {
      {"", kBaud, ENOENT},
      {std::string(dir) + "/missing", kBaud, ENOENT},
      {file, kBaud, ENOTTY},
      {"/dev/null", kBaud, ENOTTY},
      {m_pty.SlavePath(), 12345, EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device + " at " + std::to_string(c.baud));
    platform::SerialLine line;
    EXPECT_EQ(line.Open(c.device, c.baud), c.error);
    EXPECT_FALSE(line.IsOpen());
    char byte;
    EXPECT_EQ(line.Read(&byte, 1), 0u);
    EXPECT_EQ(line.Write("x", 1, 0), 0u);
  }
  char kept[8] = {};
  const int fd = open(file.c_str(), O_RDONLY);
  ASSERT_EQ(read(fd, kept, sizeof kept), 4);
  close(fd);
  EXPECT_EQ(std::string(kept), "keep") << "nothing was written to the file";
  unlink(file.c_str());
  rmdir(dir);
}

TEST_F(SerialLineTest, IsHeldExclusivelyUntilClosed) {
  platform::SerialLine first;
  ASSERT_EQ(first.Open(m_pty.SlavePath(), kBaud), 0);
  EXPECT_EQ(first.Open(m_pty.SlavePath(), kBaud), EBUSY) << "already open";
  {
    platform::SerialLine second;
    const int error = second.Open(m_pty.SlavePath(), kBaud);
    EXPECT_TRUE(error == EWOULDBLOCK || error == EBUSY) << error;
    EXPECT_FALSE(second.IsOpen());
  }
  EXPECT_TRUE(first.IsOpen()) << "a refused second open leaves the first alone";
  first.Close();
  EXPECT_FALSE(first.IsOpen());
  // Closing gave up both locks: the line opens again, from a new owner too.
  platform::SerialLine again;
  EXPECT_EQ(again.Open(m_pty.SlavePath(), kBaud), 0);
}

TEST_F(SerialLineTest, IsRaw8N1AtTheSpeedAsked) {
  for (std::uint32_t baud : {9600u, 115200u, 921600u}) {
    SCOPED_TRACE(baud);
    platform::SerialLine line;
    ASSERT_EQ(line.Open(m_pty.SlavePath(), baud), 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(m_pty.Master(), &tio), 0);  // a master reports its slave's
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    const speed_t want = baud == 9600 ? B9600 : baud == 115200 ? B115200 : B921600;
    EXPECT_EQ(cfgetospeed(&tio), want);
  }
}

TEST_F(SerialLineTest, CarriesBytesBothWaysAndReadsNeverWait) {
  platform::SerialLine line;
  ASSERT_EQ(line.Open(m_pty.SlavePath(), kBaud), 0);
  char buffer[16] = {};
  EXPECT_EQ(line.Waiting(), 0u);
  EXPECT_EQ(line.Read(buffer, sizeof buffer), 0u) << "nothing there: returns at once";

  // Raw: a carriage return and a zero byte arrive as they were sent.
  const std::string in("a\r\n\0z", 5);
  ASSERT_EQ(write(m_pty.Master(), in.data(), in.size()), static_cast<ssize_t>(in.size()));
  ASSERT_TRUE(WaitFor(line, in.size()));
  EXPECT_EQ(line.Read(buffer, 2), 2u);
  EXPECT_EQ(line.Read(buffer + 2, sizeof buffer - 2), 3u);
  EXPECT_EQ(std::string(buffer, 5), in);

  bool atOnce = false;
  EXPECT_EQ(line.Write("\x01\r\x02", 3, 100, &atOnce), 3u);
  EXPECT_TRUE(atOnce);
  char out[3] = {};
  std::size_t got = 0;
  for (int i = 0; i < 5000 && got < sizeof out; ++i) {
    const ssize_t n = read(m_pty.Master(), out + got, sizeof out - got);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(std::string(out, got), std::string("\x01\r\x02", 3));
}

// Nobody reads the far end: the output queue fills, and the write returns what went
// out instead of waiting for a reader that never comes.
TEST_F(SerialLineTest, AWriteIntoAFullQueueGivesUpWithWhatWentOut) {
  platform::SerialLine line;
  ASSERT_EQ(line.Open(m_pty.SlavePath(), kBaud), 0);
  const std::vector<char> block(1 << 20, 'x');
  bool atOnce = true;
  const std::size_t put = line.Write(block.data(), block.size(), 20, &atOnce);
  EXPECT_GT(put, 0u);
  EXPECT_LT(put, block.size());
  EXPECT_FALSE(atOnce);
  EXPECT_EQ(line.Write(block.data(), block.size(), 0, &atOnce), 0u) << "still full";
  line.Close();  // discards the queue; nothing waits for it to drain
  EXPECT_FALSE(line.IsOpen());
}

}  // namespace
}  // namespace kivo::test
