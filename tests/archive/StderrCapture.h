// Catches what the code under test writes to stderr (descriptor 2) while it lives.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/ToolFiles.h"

namespace kivo::test {

class StderrCapture {
 public:
  StderrCapture() {
    char name[] = "/tmp/kivo-stderr-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) return;
    m_path = name;
    std::fflush(stderr);
    m_saved = ::dup(2);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() {
    Restore();
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Stops capturing and returns everything written meanwhile.
  std::string Take() {
    Restore();
    return m_path.empty() ? std::string("(stderr not captured)") : ReadBytes(m_path);
  }

 private:
  void Restore() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    ::dup2(m_saved, 2);
    ::close(m_saved);
    m_saved = -1;
  }

  std::string m_path;
  int m_saved = -1;
};

}  // namespace kivo::test
