// kivo-oneclick-probe: a small program for the one-click tests. It lists its images
// the way a download session of this executable does, and prints what it found,
// so that a packed copy of it shows that it runs and reads its own trailer.
#include <sys/socket.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/MessageLoop.h"
#include "session/DownloadSession.h"
#include "session/StatusReport.h"

namespace {

// The line formats listed here are the ones the one-click tests search for in the probe's output.
constexpr char kUsage[] =
    "Usage: kivo-oneclick-probe [--help]\n"
    "\n"
    "Builds a download session the way a run does (without a phone), applies settings\n"
    "with every option on, runs the file analysis step and prints:\n"
    "  report MSG TEXT          every report of the session\n"
    "  mode one-click|normal\n"
    "  option NAME VALUE        the options after the settings were applied\n"
    "  image ROLE NAME OFFSET SIZE\n"
    "  pit OFFSET SIZE          the partition table, when one is known\n"
    "  total BYTES\n"
    "  analysis ok|failed\n"
    "Exit status 0 when the analysis succeeded.\n";

}  // namespace

int main(int argc, char** argv) {
  // With any argument at all, the probe only prints usage: --help sends it to stdout and exits 0,
  // anything else sends it to stderr and exits 2.
  if (argc > 1) {
    std::fputs(kUsage, std::strcmp(argv[1], "--help") == 0 ? stdout : stderr);
    return std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
  }
  // Each window message the session posts is printed as "report MSG TEXT". The WPARAM is read as a
  // StatusReport pointer.
  platform::MessageLoop window([](unsigned msg, platform::WPARAM w, platform::LPARAM) {
    const auto* report = reinterpret_cast<const kivo::StatusReport*>(w);
    std::printf("report %u %s\n", msg, report->text);
    return platform::LRESULT{0};
  });
  int fds[2];
  // The session needs a connected descriptor, and no phone is involved, so one end of a local
  // socket pair is handed to it. Both ends are closed only after the session's block has ended.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 1;

  bool ok = false;
  {
    kivo::DownloadSession session(&window, fds[0], 16384, 0);
    kivo::DownloadSettings all;
    // Every option is switched on before the analysis, so the printed options show which ones a
    // one-click trailer turns off.
    all.FlashLock = all.RtnForSprint = all.RePartition = all.AutoReboot = all.FResetTime = 1;
    all.PhoneEFSClear = all.PhoneBootUpdate = all.NandErase = all.TFlash = 1;
    session.ApplySettings(all);
    // The analysis result is printed at the end and also decides the exit status.
    ok = session.FileAnalysis();

    const kivo::DownloadSettings& s = session.Settings();
    std::printf("mode %s\n", session.IsOneClick() ? "one-click" : "normal");
    const struct {
      const char* name;
      std::int32_t value;
    } options[] = {{"RePartition", s.RePartition},   {"AutoReboot", s.AutoReboot},
                   {"PhoneEFSClear", s.PhoneEFSClear}, {"PhoneBootUpdate", s.PhoneBootUpdate},
                   {"RtnForSprint", s.RtnForSprint}, {"FResetTime", s.FResetTime},
                   {"NandErase", s.NandErase},       {"TFlash", s.TFlash}};
    for (const auto& option : options) std::printf("option %s %d\n", option.name, option.value);
    // Images are printed role by role, in the order the session lists them for each role.
    for (int role = 0; role < kivo::kRoleCount; ++role) {
      for (const auto& image : session.Images(role)) {
        std::printf("image %d %s %" PRIu64 " %" PRIu64 "\n", role, image->fileName,
                    image->dataOffset, image->dataSize);
      }
    }
    // The table line is printed only when the session found a partition table in a package.
    if (session.PitInPackage()) {
      std::printf("pit %" PRIu64 " %" PRIu32 "\n", session.PitOffset(), session.PitSize());
    }
    std::printf("total %" PRIu64 "\n", session.TotalBytes());
    std::printf("analysis %s\n", ok ? "ok" : "failed");
  }
  close(fds[0]);
  close(fds[1]);
  return ok ? 0 : 1;
}
