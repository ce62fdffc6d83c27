// One netkivo3-phone process started by the benchmark: spawned with its arguments,
// waited for by its own process id when the object goes away. Used by one thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

class PhoneProcess {
 public:
  PhoneProcess(const std::string& program, const std::vector<std::string>& args);
  ~PhoneProcess();  // waits for the phone if Wait was not called
  PhoneProcess(const PhoneProcess&) = delete;
  PhoneProcess& operator=(const PhoneProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  // Waits for the phone to end; its exit code, or -1 when it did not exit normally.
  int Wait();

 private:
  pid_t m_pid = -1;
  int m_exitCode = -1;
};

}  // namespace bench
