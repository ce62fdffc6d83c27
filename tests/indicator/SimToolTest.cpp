/*
 * Runs the indicator simulator binary as a child process. CThreadMdlControl drives the pty that
 * the simulator names in its port file, and the simulator's log must record the probe and each
 * command in order. SimProcess spawns the binary with its stdout sent to /dev/null, and stops and
 * reaps it with SIGTERM. A second test runs the binary through the shell to check the help text,
 * the messages for bad options and the exit statuses.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "indicator/CThreadMdlControl.h"
#include "platform/Clock.h"

// posix_spawn is handed the test's own environment.
extern char** environ;

namespace kivo {
namespace {

constexpr int kWaitTries = 10000;  // of 1 ms each; generous for sanitizer builds

// Rereads the whole file on each call. A file that does not exist yet gives no lines.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Polls about once per millisecond, for at most kWaitTries tries, until the file has at least
// count lines.
bool WaitForLines(const std::string& path, std::size_t count) {
  for (int i = 0; i < kWaitTries; ++i) {
    if (Lines(path).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The simulator binary as a child process; terminated and reaped on destruction.
class SimProcess {
 public:
  // args is taken by value so that the char pointers built from it stay valid for the spawn call.
  explicit SimProcess(std::vector<std::string> args) {
    args.insert(args.begin(), KIVO_INDICATOR_SIM);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Its first line (the pty's path) is read from the port file instead.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 of the child is opened on /dev/null, so its stdout is discarded.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // If the spawn fails, m_pid is -1, so Running() is false and Stop() returns -1 without sending
    // a signal.
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~SimProcess() { Stop(); }

  bool Running() const { return m_pid > 0; }
  // SIGTERM; returns the exit status (-1 when it did not exit normally).
  int Stop() {
    // A second Stop, or the destructor after an explicit Stop, does nothing.
    if (m_pid <= 0) return -1;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t m_pid = -1;
};

TEST(IndicatorSimTool, AnswersAndLogsFrames) {
  test::TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string portFile = dir.File("port");
  const std::string logFile = dir.File("frames.log");
  // --reply is given in the name=value form and the other options as separate words, so both forms
  // are exercised.
  SimProcess sim({"--probe", "version", "--reply=echo", "--port-file", portFile, "--log",
                  logFile});
  ASSERT_TRUE(sim.Running());
  // The pty path is the first line of the port file, written once the simulator is ready.
  ASSERT_TRUE(WaitForLines(portFile, 1));
  const std::string device = Lines(portFile)[0];
  // rfind with position 0 only matches at the start, so this is a prefix test.
  EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;

  // The pause after each frame also waits for the simulator's log line, which it
  // writes once the reply is out.
  std::size_t written = 0;
  // For a reply wait, this first waits for the simulator's log to reach the next line, then really
  // sleeps. Every other pause is only slept.
  CThreadMdlControl control([&](std::uint32_t ms) {
    if (ms == CThreadMdlControl::kReplyWaitMs) {
      EXPECT_TRUE(WaitForLines(logFile, ++written));
    }
    platform::SleepMs(ms);
  });
  control.SetPort(device);
  // Kind 1, 2 and 3 show up in the log as ADST, ADOK and ADNG, and the position goes into the
  // frame unchanged.
  EXPECT_TRUE(control.IndicatorCommand(1, 1));
  EXPECT_TRUE(control.IndicatorCommand(2, 1));
  EXPECT_TRUE(control.IndicatorCommand(3, 8));
  // The probe is logged once, before the first command.
  EXPECT_EQ(Lines(logFile),
            (std::vector<std::string>{":S1VER? EA", ":S1ADST EA", ":S1ADOK DD", ":S8ADNG DF"}));
  // The simulator must exit with status 0 on SIGTERM.
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(IndicatorSimTool, Usage) {
  struct Case {
    const char* args;
    int status;
    const char* text;
  };
  // Help exits 0, and each bad option exits 2 with a message that names the option.
  const Case cases[] = {
      {"--help", 0, "--probe MODE"},
      {"--probe maybe", 2, "bad option --probe"},
      {"--bogus", 2, "bad option --bogus"},
  };
  for (const Case& c : cases) {
    // 2>&1 merges the streams, so the text is found whether it went to stdout or stderr.
    const std::string command = std::string(KIVO_INDICATOR_SIM) + " " + c.args + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[256];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
    // pclose returns the child's wait status, so the WIF macros apply.
    int status = pclose(out);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status) << c.args;
    EXPECT_NE(text.find(c.text), std::string::npos) << c.args << ": " << text;
  }
}

}  // namespace
}  // namespace kivo
