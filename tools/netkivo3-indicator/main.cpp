// netkivo3-indicator-sim: a simulated indicator controller on a pseudo-terminal.
// Prints the pty's path, answers the station's frames and logs every frame it
// received, one per line, until it is interrupted or terminated.
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "BuildVersion.h"
#include "SimController.h"
#include "platform/SystemError.h"

namespace {

using kivo::sim::CommandAnswer;
using kivo::sim::ProbeAnswer;
using kivo::sim::SimSettings;

// Printed to stderr after a bad option and to stdout for --help.
constexpr char kUsage[] =
    "Usage: netkivo3-indicator-sim [options]\n"
    "\n"
    "Simulates the serial indicator controller on a pseudo-terminal. The first line\n"
    "printed is the terminal's path: give it to the station as IndicatorPort.\n"
    "Every frame received is logged as one line: the seven frame bytes as text, the\n"
    "checksum in hex, and \"bad-checksum\" when it does not match (\":S3ADNG DA\").\n"
    "Runs until SIGINT or SIGTERM.\n"
    "\n"
    "Options:\n"
    "  --probe MODE      answer to the version probe: version (\":V01.00\", default),\n"
    "                    wrong (\":S1ERR?\") or silent (no answer)\n"
    "  --reply MODE      answer to status frames: echo (the frame back, default) or\n"
    "                    silent (no answer)\n"
    "  --delay MS        wait MS milliseconds before every answer (a slow controller)\n"
    "  --port-file PATH  also write the terminal's path to PATH (replaced atomically)\n"
    "  --log PATH        append the frame lines to PATH instead of standard output\n"
    "  --help            show this text\n"
    "  --version         show the version\n";

struct Options {
  SimSettings settings;
  std::string portFile;
  std::string logFile;
};

// Holds the enum value as an int, so one table type and one ParseMode serve both ProbeAnswer and
// CommandAnswer.
struct ModeName {
  const char* name;
  int value;
};

constexpr ModeName kProbeModes[] = {{"version", static_cast<int>(ProbeAnswer::kVersion)},
                                    {"wrong", static_cast<int>(ProbeAnswer::kWrong)},
                                    {"silent", static_cast<int>(ProbeAnswer::kSilent)}};
constexpr ModeName kReplyModes[] = {{"echo", static_cast<int>(CommandAnswer::kEcho)},
                                    {"silent", static_cast<int>(CommandAnswer::kSilent)}};

// Uses an exact, case-sensitive match against the table; *value is left untouched when nothing
// matches.
template <std::size_t N>
bool ParseMode(const ModeName (&modes)[N], std::string_view text, int* value) {
  for (const ModeName& mode : modes) {
    if (text == mode.name) {
      *value = mode.value;
      return true;
    }
  }
  return false;
}

bool SetOption(Options* options, std::string_view name, const std::string& value) {
  int mode = 0;
  if (name == "--probe") {
    if (!ParseMode(kProbeModes, value, &mode)) return false;
    options->settings.probe = static_cast<ProbeAnswer>(mode);
  } else if (name == "--reply") {
    if (!ParseMode(kReplyModes, value, &mode)) return false;
    options->settings.command = static_cast<CommandAnswer>(mode);
  } else if (name == "--delay") {
    char* end = nullptr;
    const unsigned long ms = std::strtoul(value.c_str(), &end, 10);
    // strtoul skips leading blanks and accepts a sign, so these checks reject an empty value,
    // trailing text such as '250ms' and a leading '-'. The cap of 600000 ms is ten minutes;
    // '--delay 250' gives 250.
    if (value.empty() || *end != '\0' || value[0] == '-' || ms > 600000) return false;
    options->settings.replyDelayMs = static_cast<std::uint32_t>(ms);
  } else if (name == "--port-file") {
    options->portFile = value;
  } else if (name == "--log") {
    options->logFile = value;
  } else {
    return false;
  }
  // Every option needs a non-empty value, so '--log=' or a final '--port-file' with nothing after
  // it is a usage error.
  return !value.empty();
}

// 0 to run, 1 for a usage error, 2 after --help, 3 after --version.
int ParseArgs(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // --help and --version win wherever they appear, unless an earlier option has already failed.
    if (arg == "--help" || arg == "-h") return 2;
    if (arg == "--version") return 3;
    std::string_view name = arg;
    std::string value;
    // Takes '--name=value', or otherwise the next argument as the value, even one starting with
    // '--'; '--delay --log' tries '--log' as a delay and fails.
    if (std::size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = std::string(arg.substr(eq + 1));
    } else if (i + 1 < argc) {
      value = argv[++i];
    }
    if (!SetOption(options, name, value)) {
      std::fprintf(stderr, "netkivo3-indicator-sim: bad option %.*s\n",
                   static_cast<int>(name.size()), name.data());
      return 1;
    }
  }
  return 0;
}

bool WritePortFile(const std::string& path, const std::string& slave) {
  // Writes beside the target and then renames, so a reader of PATH sees either the old content or
  // the whole new line.
  const std::string temp = path + ".tmp";
  std::FILE* file = std::fopen(temp.c_str(), "w");
  if (file == nullptr) return false;
  bool ok = std::fprintf(file, "%s\n", slave.c_str()) > 0;
  // fclose runs even when fprintf failed, and a failing close also counts as an error, since
  // buffered data may only be written then.
  ok = std::fclose(file) == 0 && ok;
  return ok && std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  switch (ParseArgs(argc, argv, &options)) {
    // A usage error exits with 2 and prints the usage text on stderr; the runtime failures below
    // exit with 1.
    case 1:
      std::fputs(kUsage, stderr);
      return 2;
    case 2:
      std::fputs(kUsage, stdout);
      return 0;
    case 3:
      std::printf("netkivo3-indicator-sim %s\n", KIVO_VERSION_TEXT);
      return 0;
    default:
      break;
  }

  std::FILE* log = stdout;
  if (!options.logFile.empty()) {
    // Opened for appending, so repeated runs add to one log.
    log = std::fopen(options.logFile.c_str(), "a");
    if (log == nullptr) {
      std::fprintf(stderr, "netkivo3-indicator-sim: %s: %s\n", options.logFile.c_str(),
                   std::strerror(platform::LastSystemError()));
      return 1;
    }
  }

  // The serving thread inherits this mask, so only sigwait below sees the signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // This must happen before Start creates the serving thread; otherwise that thread could take
  // SIGINT and the process would end without Stop.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Keeps the serving thread's log lines apart from the path printed on stdout below, which
  // matters when the log is stdout.
  std::mutex logLock;
  kivo::sim::SimController sim(options.settings, [&](const std::string& line) {
    std::lock_guard<std::mutex> hold(logLock);
    std::fprintf(log, "%s\n", line.c_str());
    std::fflush(log);
  });
  std::string err;
  if (!sim.Start(&err)) {
    std::fprintf(stderr, "netkivo3-indicator-sim: %s\n", err.c_str());
    return 1;
  }
  {
    std::lock_guard<std::mutex> hold(logLock);
    // The path is the first output line, as the usage text promises; stdout is flushed so a script
    // reading a pipe sees it at once.
    std::printf("%s\n", sim.SlavePath().c_str());
    std::fflush(stdout);
  }
  // On failure the return destroys sim, whose destructor stops the thread and closes the pty.
  if (!options.portFile.empty() && !WritePortFile(options.portFile, sim.SlavePath())) {
    std::fprintf(stderr, "netkivo3-indicator-sim: cannot write %s\n", options.portFile.c_str());
    return 1;
  }

  int signal = 0;
  // Returns on SIGINT, SIGTERM or SIGHUP; which of them arrived is not used.
  sigwait(&stopSignals, &signal);
  // The thread is joined before the log closes, so no callback can write to a closed file.
  sim.Stop();
  if (log != stdout) std::fclose(log);
  return 0;
}
