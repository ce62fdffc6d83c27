// A program started by a test, with its standard output and error captured by a
// reader thread; killed and reaped when the object goes away.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo::test {

class ChildProcess {
 public:
  // argv[0] is the program's path; cwd empty: the test's own directory.
  explicit ChildProcess(const std::vector<std::string>& argv, const std::string& cwd = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  // Waits until standard output contains text; false after ms.
  bool WaitForOutput(const std::string& text, unsigned ms) const;
  // Waits for the exit and returns its code; -1 when it did not end within ms
  // (the process is then killed) or ended by a signal.
  int Wait(unsigned ms);

  std::string Out() const;
  std::string Err() const;
  // Sends a signal to the process while it runs (SIGINT: Ctrl+C).
  void Signal(int signal) const;

 private:
  void Read(int outFd, int errFd);

  pid_t m_pid = -1;
  int m_status = -1;
  bool m_bReaped = false;
  mutable std::mutex m_lock;
  std::string m_out;  // guarded by m_lock
  std::string m_err;  // guarded by m_lock
  std::thread m_reader;
};

}  // namespace kivo::test
