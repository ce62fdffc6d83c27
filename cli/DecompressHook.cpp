// Decompression of ".gz"/".tgz" files through the shared worker, with a console
// progress bar and Ctrl+C as its Cancel button.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

#include "archive/DecompressCancel.h"
#include "archive/DecompressedName.h"
#include "archive/GunzipRun.h"
#include "cli/PrepareFiles.h"

namespace kivo::cli {
namespace {

constexpr int kBarWidth = 40;

std::atomic<int> g_interrupted{0};

// The decoder is asked to stop as soon as the signal arrives; the main thread then
// notices the request and waits for the worker, as the dialog's Cancel does.
void OnInterrupt(int) {
  g_interrupted.store(1);
  DecompressCancel.store(1);
}

// Ctrl+C cancels the decompression while the object lives; the previous handling of
// SIGINT comes back afterwards.
class InterruptCancels {
 public:
  InterruptCancels() {
    g_interrupted.store(0);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    m_bInstalled = ::sigaction(SIGINT, &action, &m_previous) == 0;
    // A line station blocks SIGINT in every thread; this one takes it meanwhile.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &interrupt, &m_previousMask);
  }
  ~InterruptCancels() {
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    if (m_bInstalled) ::sigaction(SIGINT, &m_previous, nullptr);
  }
  InterruptCancels(const InterruptCancels&) = delete;
  InterruptCancels& operator=(const InterruptCancels&) = delete;

 private:
  struct sigaction m_previous {};
  sigset_t m_previousMask{};
  bool m_bInstalled = false;
};

// The dialog's caption and progress bar on the console: a bar redrawn in place on a
// terminal, otherwise a line per tenth.
class GunzipProgress {
 public:
  GunzipProgress(const std::string& inPath, bool terminal)
      : m_inPath(inPath), m_bTerminal(terminal) {
    std::printf("gunzip %s\n", inPath.c_str());
    std::fflush(stdout);
  }
  ~GunzipProgress() {
    if (m_bTerminal && m_nPercent >= 0) std::printf("\n");
    std::fflush(stdout);
  }
  GunzipProgress(const GunzipProgress&) = delete;
  GunzipProgress& operator=(const GunzipProgress&) = delete;

  void Show(int percent) {
    if (m_bTerminal) {
      int filled = percent * kBarWidth / 100;
      std::printf("\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                  std::string(static_cast<std::size_t>(kBarWidth - filled), '-').c_str(),
                  percent);
    } else if (percent / 10 != m_nPercent / 10 || m_nPercent < 0) {
      std::printf("gunzip %s %d%%\n", m_inPath.c_str(), percent);
    }
    m_nPercent = percent;
    std::fflush(stdout);
  }

 private:
  std::string m_inPath;
  bool m_bTerminal;
  int m_nPercent = -1;
};

class DecompressHook : public CliHook {
 public:
  explicit DecompressHook(CheckedDigests* digests) : m_digests(digests) {}
  bool PrepareFiles(RunChoices& choices, std::string* error) override {
    for (int role = 0; role < kRoleCount; ++role) {
      const auto index = static_cast<std::size_t>(role);
      if (!choices.roleSelected[index]) continue;
      const std::string in = choices.rolePath[index];
      std::optional<std::string> out = DecompressedName(in);
      if (!out) continue;
      // The role never takes an output that is not the whole decompressed file: the
      // sessions would write what is there (or find nothing) and could pass.
      const std::string what = std::string("the ") + RoleName(role) + " file " + in;
      const DecompressOutcome outcome = Decompress(in, *out);
      switch (outcome.status) {
        case DecompressStatus::kSucceeded:
          break;
        case DecompressStatus::kCancelled:
          PrintOsmLine("gunzip canceled ...");
          *error = what + " was not decompressed: cancelled";
          return false;
        case DecompressStatus::kFailed:
          *error = what + " could not be decompressed: " + outcome.reason;
          return false;
      }
      choices.rolePath[index] = *out;
      // Checked as the file the sessions will read, like a chosen ".md5" package.
      if (NamedMd5(*out) && !CheckMd5Package(role, *out, error, m_digests)) return false;
    }
    return true;
  }

 private:
  CheckedDigests* m_digests;

  static DecompressOutcome Decompress(const std::string& in, const std::string& out) {
    InterruptCancels interrupt;
    GunzipProgress progress(in, ::isatty(STDOUT_FILENO) != 0);
    bool noticed = false;
    return RunGunzip(
        in, out,
        {[&](int percent) { progress.Show(percent); },
         [&] {
           if (g_interrupted.load() == 0) return false;
           if (!noticed) {
             noticed = true;
             std::printf("\ngunzip: canceling after the current member...\n");
             std::fflush(stdout);
           }
           return true;
         }});
  }
};

}  // namespace

std::unique_ptr<CliHook> MakeDecompressHook(CheckedDigests* digests) {
  return std::make_unique<DecompressHook>(digests);
}

}  // namespace kivo::cli
