// The simulated indicator controller as a process on a pseudo-terminal, for whole
// station runs: the lamp commands the station sent during one run, by position.
// Used by one test thread.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/ChildProcess.h"

namespace kivo::test {

class LampRecorder {
 public:
  LampRecorder();  // starts the controller; Ok() says whether it runs
  ~LampRecorder();  // ends the controller and removes its log
  LampRecorder(const LampRecorder&) = delete;
  LampRecorder& operator=(const LampRecorder&) = delete;

  bool Ok() const { return !m_pty.empty(); }
  // The terminal to give the station as IndicatorPort.
  const std::string& Pty() const { return m_pty; }
  // Where the controller's log stands now; take it before a run.
  std::size_t Mark() const;
  // The lamp commands received since mark ("ADST", "ADOK", "ADNG") by position
  // ('1' to '8'), once the station has ended. False when the log did not settle.
  bool CommandsSince(std::size_t mark, std::map<char, std::vector<std::string>>* byPosition) const;

 private:
  std::vector<std::string> Lines() const;

  std::string m_log;
  std::unique_ptr<ChildProcess> m_controller;
  std::string m_pty;
};

}  // namespace kivo::test
