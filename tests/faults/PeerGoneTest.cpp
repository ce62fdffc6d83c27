// A device that hangs up while the station streams a packet from the file: the
// send must fail on that connection alone. sendfile raises SIGPIPE on a connection
// whose peer has gone, and its default action would end the station with every
// other device's run. Each case runs in a child process that starts with the
// signal at its default action, as the station does, so that a send that let the
// signal through kills the child and fails the case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Socket.h"
#include "support/LoopbackPair.h"

namespace kivo::test {
namespace {

constexpr std::size_t kPacket = 16u << 20;  // more than the socket buffers take at once

// A file of kPacket zero bytes, already unlinked; -1 on failure.
int ScratchFile() {
  char path[] = "/tmp/netkivo3-peer-gone-XXXXXX";
  const int file = mkstemp(path);
  if (file < 0) return -1;
  unlink(path);
  if (ftruncate(file, kPacket) != 0) {
    close(file);
    return -1;
  }
  return file;
}

volatile sig_atomic_t g_pipeSignals = 0;
void CountPipeSignal(int) { g_pipeSignals = g_pipeSignals + 1; }

// Exit codes of a child; a signal ends it otherwise.
enum ChildExit { kAsExpected = 0, kSetupFailed = 10, kSendDidNotFail = 11, kWrongHandlerCount = 12 };

// In the child: streams a packet to a local stream socket whose peer is closed,
// which fails with EPIPE and raises SIGPIPE every time.
int StreamToAClosedPeer(bool ownHandler) {
  if (ownHandler) {
    struct sigaction counting {};
    counting.sa_handler = CountPipeSignal;
    sigemptyset(&counting.sa_mask);
    if (sigaction(SIGPIPE, &counting, nullptr) != 0) return kSetupFailed;
  } else if (signal(SIGPIPE, SIG_DFL) == SIG_ERR) {
    return kSetupFailed;
  }
  int ends[2];
  const int file = ScratchFile();
  if (file < 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return kSetupFailed;
  close(ends[1]);
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  const platform::IoResult result = platform::SendFileRange(ends[0], file, 0, kPacket, 5000);
  if (result.status != platform::IoStatus::kError || result.error != EPIPE) return kSendDidNotFail;
  // A handler someone installed is left in place and sees the signal.
  if (ownHandler && g_pipeSignals != 1) return kWrongHandlerCount;
  return kAsExpected;
}

// Forks before this process sends from a file itself: the station ignores the
// signal once per process, and a child must start from the station's own state.
TEST(PeerGone, StreamingToAClosedPeerFailsWithEpipeAndTheProcessLives) {
  for (const bool ownHandler : {false, true}) {
    SCOPED_TRACE(ownHandler ? "with a handler installed" : "with the default action");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(StreamToAClosedPeer(ownHandler));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the child was ended by signal " << WTERMSIG(status)
                                      << " (" << strsignal(WTERMSIG(status)) << ")";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kAsExpected);
  }
}

TEST(PeerGone, StreamingFromAFileToAPeerThatHungUpFails) {
  const int file = ScratchFile();
  ASSERT_GE(file, 0);
  LoopbackPair pair;
  pair.CloseDevice();  // the peer is gone before the packet starts
  fcntl(pair.Host(), F_SETFL, fcntl(pair.Host(), F_GETFL) | O_NONBLOCK);
  const platform::IoResult result = platform::SendFileRange(pair.Host(), file, 0, kPacket, 5000);
  EXPECT_EQ(result.status, platform::IoStatus::kError);
  EXPECT_LT(result.count, kPacket);
  close(file);
}

}  // namespace
}  // namespace kivo::test
