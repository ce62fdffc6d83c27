/*
 * Tests CComm against a pseudo-terminal pair. The fixture opens the pair before each test, CComm
 * opens the slave side, and the test acts as the controller through the master side. The tests
 * cover refusal of paths that are not ports and of a nonstandard rate, raw 8N1 line settings read
 * back through the master, exclusive use until Close, discarding of input that arrived before the
 * open, reads that return only what is waiting, and writes that return short instead of hanging.
 */
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PtyPair.h"
#include "TempDir.h"
#include "indicator/CComm.h"

namespace kivo {
namespace {

constexpr std::uint32_t kBaud = 115200;

class CCommTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    // A failed pty open stops the test and reports the reason.
    ASSERT_TRUE(m_pty.Open(&err)) << err;
  }

  // Writes bytes from the controller's end and waits until the port could read them.
  void ControllerSends(const std::string& bytes) {
    ASSERT_EQ(write(m_pty.Master(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    // Polls up to 5000 times, 1 ms apart, until the slave has all the bytes ready to read; the
    // assert that follows reports a timeout.
    for (int i = 0; i < 5000 && m_pty.SlaveWaiting() < bytes.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(m_pty.SlaveWaiting(), bytes.size());
  }

  termios LineSettings() const {
    termios tio{};
    EXPECT_EQ(tcgetattr(m_pty.Master(), &tio), 0);  // a pty master reports its slave's
    return tio;
  }

  sim::PtyPair m_pty;
};

TEST_F(CCommTest, RefusesWhatIsNotASerialPort) {
  test::TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string file = dir.File("not-a-port");
  // The file gets content so the test can show afterwards that a refused open left it unchanged.
  std::ofstream(file) << "keep";
  struct Case {
    std::string device;
    std::uint32_t baud;
  };
  const Case cases[] = {
      {"", kBaud},          {dir.File("missing"), kBaud}, {file, kBaud},
      {"/dev/null", kBaud}, {m_pty.SlavePath(), 12345},
  };
  for (const Case& c : cases) {
    CComm port;
    EXPECT_FALSE(port.Open(c.device, c.baud)) << c.device << " at " << c.baud;
    EXPECT_FALSE(port.IsOpen()) << c.device;
    // Writing on a port that failed to open sends nothing and returns 0.
    EXPECT_EQ(port.Write("x", 1), 0u);
  }
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep");
}

TEST_F(CCommTest, OpensRaw8N1AndKeepsAnOpenPortAsItIs) {
  CComm port;
  ASSERT_TRUE(port.Open(m_pty.SlavePath(), kBaud));
  termios tio = LineSettings();
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
  EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B115200));
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // Checks for no parity, one stop bit and no hardware flow control. The remaining checks require
  // no line editing, echo or signals, no XON flow or CR-to-NL mapping, and no output processing.
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);

  // Opening again (even another device at another rate) changes nothing.
  EXPECT_TRUE(port.Open("/dev/null", 9600));
  // The device name and the line settings stay those of the first open.
  EXPECT_EQ(port.Device(), m_pty.SlavePath());
  tio = LineSettings();
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
}

TEST_F(CCommTest, IsExclusiveUntilClosed) {
  CComm first;
  CComm second;
  ASSERT_TRUE(first.Open(m_pty.SlavePath(), kBaud));
  // The second open is refused while the first one holds the device. Close then clears the device
  // name and frees the device.
  EXPECT_FALSE(second.Open(m_pty.SlavePath(), kBaud));
  first.Close();
  EXPECT_FALSE(first.IsOpen());
  EXPECT_TRUE(first.Device().empty());
  EXPECT_TRUE(second.Open(m_pty.SlavePath(), kBaud));
}

TEST_F(CCommTest, ReadsOnlyWhatIsWaiting) {
  // Bytes left over from before the open are discarded by it.
  ControllerSends("stale");
  CComm port;
  ASSERT_TRUE(port.Open(m_pty.SlavePath(), kBaud));
  char buffer[64];
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u);

  ControllerSends("0123456789");
  // Read returns at most the size asked for and only what is waiting, and returns 0 without
  // blocking when nothing is waiting.
  EXPECT_EQ(port.Read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 6u);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u);
}

TEST_F(CCommTest, WritesAndGivesUpWhenNobodyDrains) {
  CComm port;
  ASSERT_TRUE(port.Open(m_pty.SlavePath(), kBaud));
  bool atOnce = false;
  // atOnce comes back true for this small write and false for the short write below.
  EXPECT_EQ(port.Write(":S1ADST", 7, &atOnce), 7u);
  EXPECT_TRUE(atOnce);
  char received[16] = {};
  std::size_t got = 0;
  // Reads the master side until all seven bytes arrive, sleeping 1 ms after each empty read, for
  // up to 5000 tries.
  for (int i = 0; i < 5000 && got < 7; ++i) {
    ssize_t n = read(m_pty.Master(), received + got, sizeof received - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_EQ(std::string(received, got), ":S1ADST");

  // Nobody reads the controller's end: the queue fills and the write returns short
  // instead of hanging.
  std::vector<char> big(4 << 20, 'x');
  std::size_t written = port.Write(big.data(), big.size(), &atOnce);
  EXPECT_LT(written, big.size());
  EXPECT_FALSE(atOnce);
}

}  // namespace
}  // namespace kivo
