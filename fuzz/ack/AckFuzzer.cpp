// libFuzzer target: what a device answers during the partition table read-back
// (GetPIT) and an SMD download (DownloadSmd), driven through the real session steps
// over a local socket pair. Input: byte 0 picks the step (even: GetPIT, odd:
// DownloadSmd); the rest is what the device sends, in order, before it hangs up.
// The SMD source is a single image with an MD5 trailer, so that bytes past the
// image are at hand. Besides the sanitizers, it traps when the station sends
// anything but the image's bytes in order, passes an SMD download that did not
// stream the whole image, or passes a table read that a size outside the limits,
// a wrong block count or a missing end request should have failed.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "firmware/PitTable.h"
#include "platform/File.h"
#include "session/DownloadSession.h"
#include "session/Protocol.h"
#include "session/SocketDevice.h"

namespace {

constexpr std::size_t kImageSize = 3000;
constexpr std::size_t kMaxInput = 64 * 1024;  // the answers fit the socket buffer at once
constexpr std::size_t kRequest = kivo::protocol::kRequestSize;

char ImageByte(std::size_t i) { return static_cast<char>(i * 7 + 3); }

// The files the steps read, made once: a raw image for the table mapping, and the
// SMD image followed by an md5sum line of the right length.
struct Files {
  Files() {
    char pattern[] = "/tmp/netkivo3-fuzz-ack-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) std::abort();
    dir = made;
    std::string image;
    for (std::size_t i = 0; i < kImageSize; ++i) image += ImageByte(i);
    std::ofstream(dir + "/boot.bin", std::ios::binary) << std::string(100, 'B');
    const std::string name = "image.bin.md5";
    std::ofstream(dir + "/" + name, std::ios::binary)
        << image << std::string(name.size() + 31, 'M');  // md5sum's line, as long as one
  }
  ~Files() { std::filesystem::remove_all(dir); }
  std::string dir;
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

// The device end: the answers are already written; this reads what the station
// sends until it hangs up.
struct Drain {
  explicit Drain(int fd)
      : thread([this, fd] {
          char buffer[65536];
          for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            sent.append(buffer, static_cast<std::size_t>(n));
          }
        }) {}
  void Join() { thread.join(); }
  std::string sent;
  std::thread thread;
};

std::int32_t Word(const std::string& bytes, std::size_t at) {
  return kivo::protocol::GetLe32(reinterpret_cast<const unsigned char*>(bytes.data() + at));
}

void CheckSmd(const std::string& sent, std::uint64_t streamed, bool ok) {
  // The begin request, the start request, the image's bytes, then the completion.
  if (sent.size() < 2 * kRequest) {
    if (ok || streamed != 0) __builtin_trap();
    return;
  }
  if (streamed > kImageSize) __builtin_trap();
  for (std::size_t i = 0; i < streamed; ++i) {
    if (sent[2 * kRequest + i] != ImageByte(i)) __builtin_trap();
  }
  const std::size_t after = sent.size() - 2 * kRequest - streamed;
  if (after != 0 && after != kRequest) __builtin_trap();
  if (ok && (streamed != kImageSize || after != kRequest)) __builtin_trap();
}

void CheckPit(const std::string& sent, const std::uint8_t* answers, std::size_t n, bool ok) {
  if (!ok) return;
  // The first answer is the acknowledged table size.
  if (n < 8 || kivo::protocol::GetLe32(answers) != kivo::protocol::RQT_PIT) __builtin_trap();
  const std::int32_t size = kivo::protocol::GetLe32(answers + 4);
  if (!kivo::PitTable::IsAcceptableSize(size)) __builtin_trap();
  if (sent.size() % kRequest != 0) __builtin_trap();
  std::size_t blocks = 0;
  for (std::size_t at = kRequest; at + kRequest < sent.size(); at += kRequest) {
    if (Word(sent, at) != kivo::protocol::RQT_PIT || Word(sent, at + 4) != 2) __builtin_trap();
    if (Word(sent, at + 8) != static_cast<std::int32_t>(blocks)) __builtin_trap();
    ++blocks;
  }
  if (blocks != kivo::PitTable::TransferBlockCount(static_cast<std::size_t>(size))) {
    __builtin_trap();
  }
  if (Word(sent, sent.size() - kRequest + 4) != 3) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  const Files& files = TheFiles();
  const bool smd = (data[0] & 1) != 0;
  const std::uint8_t* answers = data + 1;
  const std::size_t answerBytes = size - 1;

  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  if (answerBytes > 0 && write(ends[1], answers, answerBytes) != static_cast<ssize_t>(answerBytes)) {
    close(ends[0]);
    close(ends[1]);
    return 0;
  }
  shutdown(ends[1], SHUT_WR);  // then the device hangs up
  Drain drain(ends[1]);

  kivo::SocketDevice device;
  device.SetTimeoutMs(5000);
  if (!device.Attach(ends[0])) std::abort();
  kivo::DownloadSession session(nullptr, ends[0], 4096, 0);
  session.AttachDevice(&device);

  if (smd) {
    std::vector<std::unique_ptr<kivo::ImageEntry>> list;
    const std::string path = files.dir + "/image.bin.md5";
    if (!session.ListMd5Package(path, list, kivo::ROLE_AP)) std::abort();
    platform::File file;
    if (!file.OpenRead(path)) std::abort();
    kivo::DownloadSession::Source source{file, 0};
    const bool ok = session.DownloadSmd(source, list);
    device.Close();
    drain.Join();
    CheckSmd(drain.sent, session.BytesSent(), ok);
  } else {
    kivo::DownloadSettings settings;
    settings.RoleSelected[kivo::ROLE_BL] = 1;
    settings.RolePath[kivo::ROLE_BL] = files.dir + "/boot.bin";
    session.ApplySettings(settings);
    if (!session.FileAnalysis()) std::abort();
    const bool ok = session.GetPIT();
    device.Close();
    drain.Join();
    CheckPit(drain.sent, answers, answerBytes, ok);
  }
  close(ends[1]);
  return 0;
}
