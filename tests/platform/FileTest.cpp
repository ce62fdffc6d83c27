// The read-only file, the piece-by-piece read and the file writes: full pieces from
// short and interrupted reads and writes, the end of the input and errors told apart,
// 64-bit positions, gaps left by skipping; a path looked at, a file written from the
// start, and every failure given with its reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Interrupter.h"
#include "platform/File.h"
#include "platform/FileRead.h"
#include "platform/FileWrite.h"
#include "platform/PathInfo.h"
#include "platform/SystemError.h"
#include "platform/WritableFile.h"

namespace kivo::test {
namespace {

using platform::ReadStatus;

// Each test gets its own fresh folder under /tmp; every file it creates is listed in m_made so
// that TearDown can empty the folder and then remove it.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place with a unique suffix, so the name must be a writable
    // array, not a pointer to a literal.
    char dir[] = "/tmp/netkivo3-file-XXXXXX";
    // An ASSERT in SetUp stops the test before its body runs, so no test uses an empty m_dir.
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
  }
  void TearDown() override {
    // rmdir removes only an empty folder. Any file a test creates without Make must therefore be
    // pushed onto m_made too, as the tests below do for "program" and "fresh".
    for (const std::string& p : m_made) unlink(p.c_str());
    rmdir(m_dir.c_str());
  }
  // A file holding text, at an optional offset (the rest is a hole of zeros).
  std::string Make(const std::string& name, const std::string& text, off_t at = 0) {
    std::string path = m_dir + "/" + name;
    // O_TRUNC empties an existing file, so Make always starts the text at a known size.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    // pwrite at offset at leaves bytes 0 to at-1 unwritten, and they read as zeros. With at = 5
    // GiB + 3 and "tail", the file's size is 5 GiB + 7.
    EXPECT_EQ(pwrite(fd, text.data(), text.size(), at), static_cast<ssize_t>(text.size()));
    close(fd);
    m_made.push_back(path);
    return path;
  }

  std::string m_dir;
  std::vector<std::string> m_made;
};

// errno is checked right after each failed OpenRead, before another call can overwrite it.
TEST_F(FileTest, OpensOnlyFilesAndKeepsTheReason) {
  platform::File file;
  EXPECT_FALSE(file.OpenRead(m_dir + "/missing"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(file.OpenRead(m_dir));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(file.IsOpen());
  // A File whose open failed stays closed: Size gives -1 and ReadAt fails without reading.
  EXPECT_EQ(file.Size(), -1);
  char byte;
  EXPECT_EQ(file.ReadAt(0, &byte, 1), -1);
}

TEST_F(FileTest, ReadsAtPositionsPastFourGibibytesAndShortOnlyAtTheEnd) {
  // 5 << 30 is 5 GiB, so this offset needs more than 32 bits. The +3 keeps it off any page
  // boundary.
  const off_t far = (off_t{5} << 30) + 3;  // a sparse file: no disk is used
  platform::File file;
  ASSERT_TRUE(file.OpenRead(Make("big", "tail", far)));
  EXPECT_EQ(file.Size(), far + 4);

  char buffer[16] = {};
  EXPECT_EQ(file.ReadAt(static_cast<std::uint64_t>(far), buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "tail");
  // Asking for 16 bytes two bytes before the end returns the 2 that are left; a short count comes
  // only at the end.
  EXPECT_EQ(file.ReadAt(static_cast<std::uint64_t>(far) + 2, buffer, sizeof buffer), 2);
  EXPECT_EQ(std::string(buffer, 2), "il");
  // A read exactly at the end returns 0, not -1: the end is not an error.
  EXPECT_EQ(file.ReadAt(static_cast<std::uint64_t>(far) + 4, buffer, sizeof buffer), 0);
}

TEST_F(FileTest, AMovedFileIsOwnedOnceAndClosedWithItsOwner) {
  // The number is kept outside the scope so it can be checked after every owner has been
  // destroyed.
  int fd = -1;
  {
    platform::File first;
    ASSERT_TRUE(first.OpenRead(Make("a", "abc")));
    fd = first.Descriptor();
    // The move leaves first empty, so first's destructor does not close the descriptor that second
    // now owns.
    platform::File second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    platform::File third;
    ASSERT_TRUE(third.OpenRead(Make("b", "xyz")));
    const int replaced = third.Descriptor();
    // Move assignment closes the descriptor third held before, so that file is not leaked. fcntl
    // then fails on the old number.
    third = std::move(second);
    EXPECT_EQ(fcntl(replaced, F_GETFD), -1) << "the file it held before is closed";
    char byte = 0;
    // Byte 1 of "abc" is 'b', which shows that third now reads the file first opened, not "xyz".
    EXPECT_EQ(third.ReadAt(1, &byte, 1), 1);
    EXPECT_EQ(byte, 'b');
  }
  // Only third owned the descriptor at the end of the scope, so its destructor closed it.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

// A pipe delivers a piece in several short reads; a piece is only short at the end.
TEST_F(FileTest, APieceIsFilledFromShortReadsAndEndsOnlyWithTheInput) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // The writer sends 2+3+1+4 = 10 bytes in four writes 10 ms apart, so each read on the pipe
  // usually returns only part of a piece.
  std::thread writer([&] {
    for (const char* part : {"ab", "cde", "f", "ghij"}) {
      ASSERT_EQ(write(pipeFds[1], part, std::char_traits<char>::length(part)),
                static_cast<ssize_t>(std::char_traits<char>::length(part)));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(pipeFds[1]);
  });
  // With a 6-byte piece, the first call gathers ab, cde and f. The second call gets ghij and then
  // end of input, so it is kEnded with count 4 rather than kOk.
  char piece[6] = {};
  platform::ReadResult r = platform::ReadPiece(pipeFds[0], piece, sizeof piece);
  EXPECT_EQ(r.status, ReadStatus::kOk);
  EXPECT_EQ(std::string(piece, r.count), "abcdef");
  r = platform::ReadPiece(pipeFds[0], piece, sizeof piece);
  EXPECT_EQ(r.status, ReadStatus::kEnded);
  EXPECT_EQ(std::string(piece, r.count), "ghij");
  // Once the input has ended, a further call is still kEnded, now with count 0.
  r = platform::ReadPiece(pipeFds[0], piece, sizeof piece);
  EXPECT_EQ(r.status, ReadStatus::kEnded);
  EXPECT_EQ(r.count, 0u);
  // The writer is joined before the read end is closed, so its writes never meet a pipe with no
  // reader.
  writer.join();
  close(pipeFds[0]);
}

TEST_F(FileTest, APieceGoesOnAfterSignalsInterruptTheRead) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  Interrupter signals;
  // Eight signals, 25 ms apart, arrive before the write, so ReadPiece blocks in read through all
  // of them. Each interrupted read returns EINTR and must be retried for the piece to arrive.
  std::thread writer = signals.InterruptMe([&] {
    EXPECT_EQ(write(pipeFds[1], "late", 4), 4);
  });
  char piece[4] = {};
  const platform::ReadResult r = platform::ReadPiece(pipeFds[0], piece, sizeof piece);
  // Joining first means every signal has been sent before Count is read.
  writer.join();
  EXPECT_EQ(r.status, ReadStatus::kOk);
  EXPECT_EQ(std::string(piece, r.count), "late");
  EXPECT_GT(Interrupter::Count(), 0);  // signals sent close together may merge
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(FileTest, AFailedReadIsAnErrorWithItsReasonNotAnEnd) {
  struct Case {
    const char* what;
    int fd;
    int error;
  };
  // A folder opens read-only with O_DIRECTORY; only reading from it fails, with EISDIR.
  const int folder = open(m_dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  for (const Case& c : {Case{"no descriptor", -1, EBADF}, Case{"a folder", folder, EISDIR}}) {
    SCOPED_TRACE(c.what);
    char piece[8];
    // ReadPiece and ReadPieceAt must both report kError, keep the errno in r.error and return no
    // bytes. This is how a failure is told apart from kEnded.
    for (const platform::ReadResult& r :
         {platform::ReadPiece(c.fd, piece, sizeof piece),
          platform::ReadPieceAt(c.fd, 0, piece, sizeof piece)}) {
      EXPECT_EQ(r.status, ReadStatus::kError);
      EXPECT_EQ(r.error, c.error);
      EXPECT_EQ(r.count, 0u);
    }
  }
  close(folder);
}

TEST_F(FileTest, APieceAtAnOffsetLeavesThePositionAlone) {
  const int fd = open(Make("pos", "0123456789").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char piece[3] = {};
  // Reads "01" and moves the descriptor's position to 2.
  ASSERT_EQ(platform::ReadPiece(fd, piece, 2).count, 2u);
  // ReadPieceAt reads "789" at offset 7 without moving the position, so the next ReadPiece goes on
  // from 2 with "234".
  const platform::ReadResult at = platform::ReadPieceAt(fd, 7, piece, 3);
  EXPECT_EQ(at.status, ReadStatus::kOk);
  EXPECT_EQ(std::string(piece, 3), "789");
  ASSERT_EQ(platform::ReadPiece(fd, piece, 3).count, 3u);
  EXPECT_EQ(std::string(piece, 3), "234");
  close(fd);
}

// More than a pipe holds, to a reader that takes it slowly while signals interrupt the
// writer: every byte arrives, in order.
TEST_F(FileTest, WriteAllGoesOnAfterShortAndInterruptedWrites) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  std::vector<char> sent(1 << 18);
  // The i / 251 term shifts the repeating byte cycle, so a lost or doubled block changes the
  // received string instead of matching by chance.
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 251);
  std::string received;
  Interrupter signals;
  // InterruptMe signals the thread that calls it, which is the thread that then blocks in
  // WriteAll.
  std::thread interrupts = signals.InterruptMe();
  std::thread reader([&] {
    // The reader starts 50 ms late so the pipe fills and WriteAll blocks, where the signals can
    // interrupt it and leave writes short.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char piece[4096];
    for (;;) {
      const ssize_t n = read(pipeFds[0], piece, sizeof piece);
      // 0 means the write end was closed after all data; an error also ends the loop.
      if (n <= 0) break;
      received.append(piece, static_cast<std::size_t>(n));
    }
  });
  // WriteAll returns 0 once every byte is written, and an errno value otherwise.
  EXPECT_EQ(platform::WriteAll(pipeFds[1], sent.data(), sent.size()), 0);
  interrupts.join();
  // The write end is closed only after WriteAll returns, so the reader sees the end of input after
  // the last byte and not before.
  close(pipeFds[1]);
  reader.join();
  close(pipeFds[0]);
  EXPECT_EQ(received, std::string(sent.begin(), sent.end()));
}

TEST_F(FileTest, AFailedWriteGivesItsReason) {
  const int readOnly = open(Make("ro", "x").c_str(), O_RDONLY);
  // Every write to /dev/full fails with ENOSPC.
  const int full = open("/dev/full", O_WRONLY);
  struct Case {
    const char* what;
    int fd;
    int error;
  };
  for (const Case& c : {Case{"no descriptor", -1, EBADF}, Case{"read-only", readOnly, EBADF},
                        Case{"a full disk", full, ENOSPC}}) {
    SCOPED_TRACE(c.what);
    // When /dev/full could not be opened, full is -1, so its case is skipped instead of being run
    // as a second EBADF case.
    if (c.fd == full && full < 0) continue;  // a container without /dev/full
    EXPECT_EQ(platform::WriteAll(c.fd, "data", 4), c.error);
  }
  // A zero-length write returns 0 even on descriptor -1, so it never reaches the system call.
  EXPECT_EQ(platform::WriteAll(-1, "", 0), 0) << "nothing to write is done at once";
  close(readOnly);
  if (full >= 0) close(full);
}

// A skip leaves a gap that reads as zeros; a file ending in one gets its size only
// when it is cut at its position. A pipe cannot skip and says so.
TEST_F(FileTest, SkippingLeavesAGapAndTheFileEndsWhereItsPositionStands) {
  const std::string path = Make("gap", "");
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(platform::WriteAll(fd, "ab", 2), 0);
  // The skip moves the position from 2 to 8194, so 'c' is written at offset 8194.
  ASSERT_EQ(platform::SkipAhead(fd, 8192), 0);
  ASSERT_EQ(platform::WriteAll(fd, "c", 1), 0);
  // The position moves from 8195 to 13195, but with nothing written there the size stays 8195.
  ASSERT_EQ(platform::SkipAhead(fd, 5000), 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 8195) << "a trailing gap is not yet part of the file";
  // EndAtPosition sets the size to the position, 13195, so the trailing gap becomes zeros in the
  // file.
  EXPECT_EQ(platform::EndAtPosition(fd), 0);
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 13195);
  close(fd);

  platform::File file;
  ASSERT_TRUE(file.OpenRead(path));
  // The buffer is filled with 'x' so that any byte ReadAt failed to fill would show, since every
  // byte in a gap must read as zero.
  std::vector<char> all(13195, 'x');
  ASSERT_EQ(file.ReadAt(0, all.data(), all.size()), 13195);
  std::vector<char> want(13195, 0);
  want[0] = 'a';
  want[1] = 'b';
  want[8194] = 'c';
  EXPECT_EQ(all, want);

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // A pipe has no position, so both calls return ESPIPE.
  EXPECT_EQ(platform::SkipAhead(pipeFds[1], 10), ESPIPE);
  EXPECT_EQ(platform::EndAtPosition(pipeFds[1]), ESPIPE);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// Each call gives its reason with its result, so a caller never reads errno.
TEST_F(FileTest, OpeningAndSizingGiveTheirReason) {
  const std::string plain = Make("plain", "12345");
  struct Case {
    const char* what;
    std::string path;
    int error;
  };
  for (const Case& c : {Case{"missing", m_dir + "/missing", ENOENT},
                        Case{"a folder", m_dir, EISDIR},
                        Case{"below a file", plain + "/x", ENOTDIR}, Case{"a file", plain, 0}}) {
    SCOPED_TRACE(c.what);
    platform::File file;
    EXPECT_EQ(file.Open(c.path), c.error);
    EXPECT_EQ(file.IsOpen(), c.error == 0);
    // sizeError starts at -1 so the test sees that Size set it: 0 for the open file, EBADF for a
    // closed one.
    int sizeError = -1;
    EXPECT_EQ(file.Size(&sizeError), c.error == 0 ? 5 : -1);
    EXPECT_EQ(sizeError, c.error == 0 ? 0 : EBADF);
  }
  platform::File folder;
  // OpenAllowingFolder accepts the folder that Open refuses with EISDIR.
  ASSERT_EQ(folder.OpenAllowingFolder(m_dir), 0);
  char byte;
  EXPECT_EQ(folder.ReadAt(0, &byte, 1), -1) << "a folder opens, but reading it fails";
  EXPECT_EQ(errno, EISDIR);
}

TEST_F(FileTest, LookingAtAPathTellsItsKindSizeAndChangeOrWhyNot) {
  const std::string plain = Make("plain", "12345");
  const platform::PathInfo file = platform::LookAt(plain);
  EXPECT_EQ(file.error, 0);
  EXPECT_TRUE(file.regular);
  EXPECT_FALSE(file.folder);
  EXPECT_EQ(file.size, 5u);
  struct stat st {};
  ASSERT_EQ(stat(plain.c_str(), &st), 0);
  // The time is seconds times 10^9 plus nanoseconds: 2 s and 5 ns give 2000000005.
  EXPECT_EQ(file.modifiedNs, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
  // permissions holds only the permission bits, 0600, without the bits for the file's kind.
  EXPECT_EQ(file.permissions, 0600u) << "as Make made it";
  EXPECT_EQ(platform::CanRead(plain), 0);

  const platform::PathInfo folder = platform::LookAt(m_dir);
  EXPECT_EQ(folder.error, 0);
  EXPECT_TRUE(folder.folder);
  EXPECT_FALSE(folder.regular);
  const platform::PathInfo device = platform::LookAt("/dev/null");
  // /dev/null is a device, so it is neither a regular file nor a folder.
  EXPECT_FALSE(device.regular || device.folder);

  for (const std::string& path : {m_dir + "/missing", plain + "/x"}) {
    SCOPED_TRACE(path);
    const int error = path == plain + "/x" ? ENOTDIR : ENOENT;
    EXPECT_EQ(platform::LookAt(path).error, error);
    EXPECT_FALSE(platform::LookAt(path).regular);
    EXPECT_EQ(platform::CanRead(path), error);
  }

  // A folder is made once; whatever is already there is left for LookAt to judge.
  const std::string made = m_dir + "/made";
  EXPECT_EQ(platform::MakeFolder(made, 0755), 0);
  EXPECT_TRUE(platform::LookAt(made).folder);
  // MakeFolder returns 0 when anything already exists at the path, even a plain file, as the next
  // line shows.
  EXPECT_EQ(platform::MakeFolder(made, 0755), 0);
  EXPECT_EQ(platform::MakeFolder(plain, 0755), 0);
  EXPECT_FALSE(platform::LookAt(plain).folder);
  // Only the last part of the path is made; a missing parent gives ENOENT.
  EXPECT_EQ(platform::MakeFolder(m_dir + "/missing/below", 0755), ENOENT);
  rmdir(made.c_str());

  const int fd = open(plain.c_str(), O_RDONLY);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_TRUE(platform::IsRegularFile(fd));
  EXPECT_FALSE(platform::IsRegularFile(pipeFds[0]));
  EXPECT_FALSE(platform::IsRegularFile(-1));
  // LookAt on a descriptor gives the same fields as on the path it was opened from.
  EXPECT_EQ(platform::LookAt(fd).size, 5u) << "an open file is looked at as its path is";
  EXPECT_EQ(platform::LookAt(-1).error, EBADF);
  close(fd);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(FileTest, SeekingStartsTheReadingOverOrSaysWhyNot) {
  const int fd = open(Make("seek", "0123456789").c_str(), O_RDONLY);
  char piece[4] = {};
  ASSERT_EQ(platform::ReadPiece(fd, piece, 4).count, 4u);
  // SeekTo sets an absolute position, so after reading "0123" the next read starts at '2'.
  ASSERT_EQ(platform::SeekTo(fd, 2), 0);
  ASSERT_EQ(platform::ReadPiece(fd, piece, 4).count, 4u);
  EXPECT_EQ(std::string(piece, 4), "2345");
  // 1 << 63 is past the largest value a signed 64-bit position can hold, so SeekTo gives EINVAL.
  EXPECT_EQ(platform::SeekTo(fd, std::uint64_t{1} << 63), EINVAL) << "past what a position holds";
  close(fd);

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_EQ(platform::SeekTo(pipeFds[0], 0), ESPIPE);
  EXPECT_EQ(platform::SeekTo(-1, 0), EBADF);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// Reads the whole file as bytes, so the tests can compare it to a string after the writers are
// done with it.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST_F(FileTest, AWritableFileIsCreatedAppendedToOrTakenOverWithEveryReason) {
  const std::string path = Make("out", "old contents");
  {
    platform::WritableFile out;
    // Create truncates the existing file, so "old contents" is replaced and only "new" remains.
    ASSERT_EQ(out.Create(path), 0);
    EXPECT_EQ(out.Write("new", 3), 0);
  }
  EXPECT_EQ(Contents(path), "new") << "created over what was there, closed with its owner";
  {
    // A program's bits survive any umask only when set after the open.
    const std::string program = m_dir + "/program";
    m_made.push_back(program);
    // With umask 0077 the mode given at creation loses its group and other bits: 0755 & ~0077 =
    // 0700.
    const mode_t mask = umask(0077);
    platform::WritableFile out;
    ASSERT_EQ(out.Create(program, 0755), 0);
    EXPECT_EQ(platform::LookAt(program).permissions, 0700u);
    // SetMode after the open is not filtered by umask, so the file gets 0755.
    EXPECT_EQ(out.SetMode(0755), 0);
    EXPECT_EQ(platform::LookAt(program).permissions, 0755u);
    // The old umask is restored so files made later in the process are not affected by this one.
    umask(mask);
  }
  {
    platform::WritableFile out;
    ASSERT_EQ(out.OpenAppend(path), 0);
    EXPECT_EQ(out.Write("+more", 5), 0);
    // Close reports its own result and leaves nothing open, so the next Write fails with EBADF.
    EXPECT_EQ(out.Close(), 0);
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(out.Write("x", 1), EBADF) << "nothing open after Close";
  }
  EXPECT_EQ(Contents(path), "new+more");
  const std::string fresh = m_dir + "/fresh";
  m_made.push_back(fresh);
  platform::WritableFile appended;
  ASSERT_EQ(appended.OpenAppend(fresh), 0) << "a missing file is made";
  EXPECT_EQ(appended.Write("a", 1), 0);
  // The contents are read while appended is still open, which shows that Write reached the file
  // without a close.
  EXPECT_EQ(Contents(fresh), "a");

  platform::WritableFile refused;
  EXPECT_EQ(refused.Create(m_dir + "/no/such/folder"), ENOENT);
  EXPECT_EQ(refused.OpenAppend(m_dir), EISDIR);
  EXPECT_EQ(refused.Adopt(-1), EBADF);
  const int readOnly = open(path.c_str(), O_RDONLY);
  // Adopt refuses a read-only descriptor with EINVAL and still closes it: ownership passes at the
  // call, whether it succeeds or fails.
  EXPECT_EQ(refused.Adopt(readOnly), EINVAL);
  EXPECT_EQ(fcntl(readOnly, F_GETFD), -1) << "a refused descriptor is closed";
  EXPECT_FALSE(refused.IsOpen());

  const int full = open("/dev/full", O_WRONLY);
  if (full >= 0) {  // a container may have no /dev/full
    platform::WritableFile out;
    ASSERT_EQ(out.Adopt(full), 0);
    // Descriptor returns the adopted number unchanged.
    EXPECT_EQ(out.Descriptor(), full);
    EXPECT_EQ(out.Write("data", 4), ENOSPC);
  }
}

// A library that only says it failed (here the C library's fopen) leaves its reason
// for LastSystemError; ClearSystemError forgets it.
TEST_F(FileTest, TheLastSystemErrorIsWhatAFailedLibraryCallLeft) {
  // Cleared first, because an earlier call may have left a value behind.
  platform::ClearSystemError();
  EXPECT_EQ(platform::LastSystemError(), 0);
  // fopen reports only nullptr; the ENOENT it leaves is what LastSystemError returns.
  EXPECT_EQ(std::fopen((m_dir + "/missing").c_str(), "r"), nullptr);
  EXPECT_EQ(platform::LastSystemError(), ENOENT);
  platform::ClearSystemError();
  EXPECT_EQ(platform::LastSystemError(), 0);
}

}  // namespace
}  // namespace kivo::test
