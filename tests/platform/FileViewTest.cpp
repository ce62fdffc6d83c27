// The mapped view of a file: the bytes of any range, a mapping that moves along the
// file only when a range falls outside it, refusals for what cannot be mapped, and a
// file that shrinks under the view failing the send that uses it, not the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileView.h"
#include "platform/SocketTimed.h"
#include "support/LoopbackPair.h"

namespace kivo::test {
namespace {

constexpr std::size_t kMiB = 1 << 20;

// A temporary file of size patterned bytes (byte i is i * 7 + i / 4096), open for
// reading and writing; removed with its folder.
class PatternFile {
 public:
  explicit PatternFile(std::size_t size) : m_bytes(size) {
    char dir[] = "/tmp/netkivo3-view-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    m_dir = dir;
    for (std::size_t i = 0; i < size; ++i) m_bytes[i] = static_cast<unsigned char>(i * 7 + i / 4096);
    m_fd = open((m_dir + "/image.bin").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0 && write(m_fd, m_bytes.data(), size) != static_cast<ssize_t>(size)) {
      close(m_fd);
      m_fd = -1;
    }
  }
  ~PatternFile() {
    if (m_fd >= 0) close(m_fd);
    if (!m_dir.empty()) {
      unlink((m_dir + "/image.bin").c_str());
      rmdir(m_dir.c_str());
    }
  }
  int Fd() const { return m_fd; }
  const unsigned char* Expected(std::size_t offset) const { return m_bytes.data() + offset; }

 private:
  std::string m_dir;
  std::vector<unsigned char> m_bytes;
  int m_fd = -1;
};

TEST(FileView, RangesAreTheFilesBytesAndTheMappingMovesOnlyWhenItMust) {
  PatternFile file(10 * kMiB + 123);
  ASSERT_GE(file.Fd(), 0);
  platform::FileView view;
  struct Row {
    std::size_t offset, length;
    bool sameMapping;  // as the row before
  };
  const Row rows[] = {
      {1000, 512 * 1024, false},          // the mapping starts at the page of 1000
      {1000 + 512 * 1024, 512 * 1024, true},
      {4 * kMiB - 100, 1024, false},      // runs past the span: mapped anew
      {5 * kMiB, kMiB, true},
      {10 * kMiB - 5, 128, false},        // the file's last bytes
      {0, 8 * kMiB, false},               // larger than the span
  };
  const unsigned char* last = nullptr;
  std::size_t lastOffset = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.offset);
    const unsigned char* bytes = view.Bytes(file.Fd(), r.offset, r.length, 4 * kMiB);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::memcmp(bytes, file.Expected(r.offset), r.length), 0);
    if (r.sameMapping) {
      EXPECT_EQ(bytes, last + (r.offset - lastOffset));
    }
    last = bytes;
    lastOffset = r.offset;
  }
}

TEST(FileView, WhatCannotBeMappedIsRefused) {
  PatternFile file(4096);
  ASSERT_GE(file.Fd(), 0);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  platform::FileView view;
  EXPECT_EQ(view.Bytes(-1, 0, 16, kMiB), nullptr);
  EXPECT_EQ(view.Bytes(file.Fd(), 0, 0, kMiB), nullptr) << "an empty range";
  EXPECT_EQ(view.Bytes(pipeEnds[0], 0, 16, kMiB), nullptr) << "a pipe has no pages";
  EXPECT_EQ(view.Bytes(file.Fd(), ~std::uint64_t{0} - 8, 16, kMiB), nullptr) << "past any offset";
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  // A refusal leaves the view usable.
  ASSERT_NE(view.Bytes(file.Fd(), 10, 16, kMiB), nullptr);
}

TEST(FileView, AFileThatShrinksUnderTheViewFailsTheSendAndNotTheProgram) {
  PatternFile file(8 * kMiB);
  ASSERT_GE(file.Fd(), 0);
  platform::FileView view;
  const unsigned char* bytes = view.Bytes(file.Fd(), 0, 4 * kMiB, 8 * kMiB);
  ASSERT_NE(bytes, nullptr);
  ASSERT_EQ(ftruncate(file.Fd(), 4096), 0);

  LoopbackPair pair;
  std::thread drain([&] {
    char sink[65536];
    while (read(pair.Device(), sink, sizeof sink) > 0) {
    }
  });
  platform::TimedSocket socket;
  ASSERT_TRUE(socket.Attach(pair.Host()));
  const platform::IoResult r = socket.Send(bytes, 4 * kMiB, 10000);
  EXPECT_EQ(r.status, platform::IoStatus::kError);
  EXPECT_EQ(r.error, EFAULT);
  EXPECT_LT(r.count, 4 * kMiB);
  shutdown(pair.Host(), SHUT_RDWR);
  drain.join();
}

}  // namespace
}  // namespace kivo::test
