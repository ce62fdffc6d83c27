/*
 * Starts a program with posix_spawn, with its standard output and error sent down two pipes that a
 * reader thread drains into two strings under one mutex. Out and Err return copies of those
 * strings, and WaitForOutput polls Out every 10 ms. Wait polls waitpid until the exit or a
 * deadline, kills the process on timeout, and then joins the reader. The destructor kills and
 * reaps a process that Wait never reaped and joins the reader. If a pipe cannot be made, no
 * process and no thread are started, so Started is false.
 */
#include "cli/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

// Passed to posix_spawn so the child inherits the test's environment.
extern char** environ;

namespace kivo::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& cwd) {
  int out[2], err[2];
  // O_CLOEXEC keeps the pipe ends out of the child except for the copies dup2 places on 1 and 2,
  // so only the child holds the write ends.
  if (pipe2(out, O_CLOEXEC) != 0) return;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> args;
  // posix_spawn takes char* const[]; the strings in argv outlive the call, so the pointers stay
  // valid.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a path. On failure m_pid stays -1.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) m_pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must close, or read never sees end of file and joining the reader
  // hangs.
  close(out[1]);
  close(err[1]);
  // This starts even when the spawn failed; the write ends are closed then, so the reads end at
  // once. It captures this, so the object must stay put, which the deleted copy operations help
  // keep.
  m_reader = std::thread([this, o = out[0], e = err[0]] { Read(o, e); });
}

ChildProcess::~ChildProcess() {
  // Only an unreaped pid is killed, so a pid the system has reused is never signalled.
  if (m_pid > 0 && !m_bReaped) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  if (m_reader.joinable()) m_reader.join();
}

void ChildProcess::Read(int outFd, int errFd) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    // A failed poll, such as one interrupted by a signal, is simply retried; -1 blocks until a
    // pipe has data or hangs up.
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Closed entries hold fd -1, which poll ignores; a hang-up sets revents, so the next read
      // returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      // The lock is held only for the append, so Out and Err wait at most one chunk.
      std::lock_guard<std::mutex> lock(m_lock);
      (i == 0 ? m_out : m_err).append(buffer, static_cast<std::size_t>(n));
    }
  }
}

// Only standard output is searched; with ms of 0 the text is checked once before false is
// returned.
bool ChildProcess::WaitForOutput(const std::string& text, unsigned ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (Out().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int ChildProcess::Wait(unsigned ms) {
  if (m_pid <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!m_bReaped) {
    // With WNOHANG, waitpid returns 0 while the child runs.
    pid_t r = waitpid(m_pid, &m_status, WNOHANG);
    if (r == m_pid) {
      m_bReaped = true;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      // On timeout the child is killed and reaped with a blocking wait, and m_status is then set
      // to -1, which makes the result -1.
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &m_status, 0);
      m_bReaped = true;
      m_status = -1;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (m_reader.joinable()) m_reader.join();  // the pipes end with the process
  // For example, exit(2) gives 2, while a child ended by SIGINT is not WIFEXITED and gives -1.
  return m_status != -1 && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

std::string ChildProcess::Out() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_out;
}

std::string ChildProcess::Err() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_err;
}

void ChildProcess::Signal(int signal) const {
  // Once the process is reaped no signal is sent.
  if (m_pid > 0 && !m_bReaped) kill(m_pid, signal);
}

}  // namespace kivo::test
