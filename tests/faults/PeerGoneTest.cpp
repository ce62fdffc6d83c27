// A device that hangs up while the station streams a packet from the file: the
// send must fail on that connection alone. sendfile raises SIGPIPE on a connection
// whose peer has gone, and its default action would end the station with every
// other device's run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/Socket.h"
#include "support/LoopbackPair.h"

namespace kivo::test {
namespace {

TEST(PeerGone, StreamingFromAFileToAPeerThatHungUpFailsWithoutASignal) {
  char path[] = "/tmp/netkivo3-peer-gone-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  unlink(path);
  constexpr std::size_t kPacket = 16u << 20;  // more than the socket buffers take at once
  ASSERT_EQ(ftruncate(file, kPacket), 0);

  LoopbackPair pair;
  pair.CloseDevice();  // the peer is gone before the packet starts
  fcntl(pair.Host(), F_SETFL, fcntl(pair.Host(), F_GETFL) | O_NONBLOCK);
  const platform::IoResult result = platform::SendFileRange(pair.Host(), file, 0, kPacket, 5000);
  EXPECT_EQ(result.status, platform::IoStatus::kError);
  EXPECT_LT(result.count, kPacket);

  sigset_t pending;
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no signal is left waiting either";
  close(file);
}

}  // namespace
}  // namespace kivo::test
