/*
 * The constructor spawns the program, with the program path as argv[0] and the caller's
 * environment, and keeps the pid only when spawning succeeds. Wait reaps the child once, caches
 * its exit code and clears the pid, so later calls and the destructor return that cached code.
 */
#include "PhoneProcess.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace bench {

PhoneProcess::PhoneProcess(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0) {
    m_pid = pid;
  }
}

PhoneProcess::~PhoneProcess() {
  if (m_pid > 0) Wait();
}

int PhoneProcess::Wait() {
  if (m_pid <= 0) return m_exitCode;
  int status = 0;
  // The wait is retried when a signal interrupts it.
  while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m_pid = -1;
  return m_exitCode;
}

}  // namespace bench
