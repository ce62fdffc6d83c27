// The lock file and the local stream socket: one holder at a time, or shared holders
// that keep out an exclusive one; a lock file that cannot be made told apart from one
// that is held; a listener that replaces only a
// stale socket, keeps its file private and removes it; reads and sends that never
// wait, and a send to a peer that left fails without SIGPIPE.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Interrupter.h"
#include "platform/LocalSocket.h"
#include "platform/LockFile.h"

namespace kivo::test {
namespace {

using platform::LocalReadStatus;
using platform::LockMode;
using platform::LockStatus;

class LocalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/netkivo3-local-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
  }
  void TearDown() override {
    for (const char* name : {"lock", "shared.lock", "link", "plain"}) unlink(Path(name).c_str());
    rmdir(m_dir.c_str());
  }
  std::string Path(const char* name) const { return m_dir + "/" + name; }

  // A client connected to path, or -1.
  static int Connect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
  }

  std::string m_dir;
};

TEST_F(LocalTest, ALockFileHasOneHolderUntilItGoesAway) {
  const std::string path = Path("lock");
  {
    platform::LockFile first;
    ASSERT_EQ(first.Take(path), LockStatus::kTaken);
    EXPECT_EQ(ModeOf(path) & 0777, 0600u);
    EXPECT_EQ(first.Take(path), LockStatus::kTaken) << "the holder keeps it";
    platform::LockFile second;
    EXPECT_EQ(second.Take(path), LockStatus::kHeld);
    EXPECT_FALSE(second.Holds());
    EXPECT_TRUE(first.Holds());
  }
  platform::LockFile after;
  EXPECT_EQ(after.Take(path), LockStatus::kTaken) << "the lock went with its holder";

  platform::LockFile nowhere;
  EXPECT_EQ(nowhere.Take(Path("missing-folder/lock")), LockStatus::kCannotOpen);
  EXPECT_FALSE(nowhere.Holds());
}

// Stations sharing one store: an exclusive holder keeps every other out, shared
// holders keep out only an exclusive one, and a holder can turn its lock into the
// other kind. A waiting lock is taken once the holder lets go.
TEST_F(LocalTest, ALockFileIsSharedOrExclusiveAndTurnsFromOneToTheOther) {
  const std::string path = Path("shared.lock");
  platform::LockFile first;
  EXPECT_EQ(first.TryLock(LockMode::kShared), LockStatus::kCannotOpen) << "nothing open yet";
  ASSERT_EQ(first.Open(path, 0644), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(ModeOf(path) & 0777, 0644u & ~mask);
  EXPECT_FALSE(first.Holds()) << "opening does not lock";
  ASSERT_EQ(first.TryLock(LockMode::kExclusive), LockStatus::kTaken);

  auto second = std::make_unique<platform::LockFile>();
  ASSERT_EQ(second->Open(path, 0644), 0);
  EXPECT_EQ(second->TryLock(LockMode::kShared), LockStatus::kHeld);
  EXPECT_FALSE(second->Holds());

  ASSERT_EQ(first.Lock(LockMode::kShared), 0) << "the exclusive lock turns into a shared one";
  EXPECT_EQ(second->TryLock(LockMode::kShared), LockStatus::kTaken);
  EXPECT_EQ(first.TryLock(LockMode::kExclusive), LockStatus::kHeld) << "another shares it";
  EXPECT_FALSE(first.Holds()) << "a lock that could not be turned is lost";

  // The wait goes on through signals and ends when the other holder lets go.
  Interrupter signals;
  std::thread releaser = signals.InterruptMe([&] { second.reset(); });
  EXPECT_EQ(first.Lock(LockMode::kExclusive), 0);
  releaser.join();
  EXPECT_TRUE(first.Holds());
  EXPECT_GT(Interrupter::Count(), 0);
}

TEST_F(LocalTest, AListenerReplacesOnlyAStaleSocketAndRemovesItsFile) {
  const std::string path = Path("link");
  {
    platform::LocalListener first;
    ASSERT_EQ(first.Listen(path), 0);
    EXPECT_EQ(first.Listen(path), EBUSY);
  }
  EXPECT_EQ(ModeOf(path), 0u) << "the file goes with the listener";

  // Left behind as a crashed program leaves it: the file stays, nobody listens.
  const int left = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(left, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  close(left);
  platform::LocalListener listener;
  ASSERT_EQ(listener.Listen(path), 0);
  EXPECT_TRUE(S_ISSOCK(ModeOf(path)));
  EXPECT_EQ(ModeOf(path) & 0777, 0600u);

  const std::string plain = Path("plain");
  close(open(plain.c_str(), O_WRONLY | O_CREAT, 0600));
  platform::LocalListener refused;
  EXPECT_EQ(refused.Listen(plain), EADDRINUSE);
  EXPECT_TRUE(S_ISREG(ModeOf(plain))) << "a file that is not a socket is kept";
  EXPECT_FALSE(refused.IsListening());
  EXPECT_EQ(refused.Listen(m_dir + "/" + std::string(200, 'n')), ENAMETOOLONG);
}

TEST_F(LocalTest, ConnectionsNeverWaitAndASendToAPeerThatLeftFailsQuietly) {
  platform::LocalListener listener;
  ASSERT_EQ(listener.Listen(Path("link")), 0);
  EXPECT_EQ(listener.Accept(), -1) << "nobody is waiting";
  const int client = Connect(Path("link"));
  ASSERT_GE(client, 0);
  const int fd = listener.Accept();
  ASSERT_GE(fd, 0);

  char buffer[16];
  EXPECT_EQ(platform::ReadLocal(fd, buffer, sizeof buffer).status, LocalReadStatus::kNothingNow);
  ASSERT_EQ(write(client, "hello\n", 6), 6);
  const platform::LocalReadResult got = platform::ReadLocal(fd, buffer, sizeof buffer);
  EXPECT_EQ(got.status, LocalReadStatus::kData);
  EXPECT_EQ(std::string(buffer, got.count), "hello\n");

  ASSERT_TRUE(platform::SendAllLocal(fd, "line\n", 5));
  ASSERT_EQ(read(client, buffer, sizeof buffer), 5);
  // The client stops reading: sends fail once its queue is full, instead of waiting.
  const std::vector<char> block(4096, 'b');
  int sends = 0;
  while (platform::SendAllLocal(fd, block.data(), block.size()) && sends < 100000) ++sends;
  EXPECT_LT(sends, 100000);

  close(client);
  EXPECT_EQ(platform::ReadLocal(fd, buffer, sizeof buffer).status, LocalReadStatus::kClosed);
  EXPECT_FALSE(platform::SendAllLocal(fd, "gone\n", 5)) << "and no SIGPIPE ends the test";
  platform::CloseLocal(fd);
}

}  // namespace
}  // namespace kivo::test
