// The front ends' side of the indicator controller: turns the worker reports that
// the window handles into status commands for position slot + 1 (started on
// UM_DOWNLOAD_START, passed on UM_DOWNLOAD_PASS for a device, failed on
// UM_DOWNLOAD_FAIL).
//
// An exchange with the controller takes 15 ms and more (the first one also the
// 200 ms probe), while reports are handled under the window lock that every
// worker's progress needs. So the commands only go into a queue here, and a lamp
// thread owned by this object sends them one after another, in the order they were
// queued. Destruction sends whatever is still queued, then ends the thread.
// Toolkit-free; every member may be called from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "indicator/CThreadMdlControl.h"
#include "platform/ThreadSafety.h"
#include "session/StatusReport.h"

namespace kivo {

class IndicatorLamps {
 public:
  // device: the resolved IndicatorPort setting (ResolveIndicatorPort); empty: no
  // indicator, no thread, and every report is ignored at once.
  explicit IndicatorLamps(std::string device, CThreadMdlControl::Pause pause = {});
  // Sends the commands still queued, then ends the lamp thread.
  ~IndicatorLamps();

  IndicatorLamps(const IndicatorLamps&) = delete;
  IndicatorLamps& operator=(const IndicatorLamps&) = delete;

  // The lamps for an IndicatorPort value as the ini file gives it. A value that is
  // neither 0, a COM number nor a path gives lamps without a port and a one-line
  // warning for the operator in *warning (left empty otherwise).
  [[nodiscard]] static std::unique_ptr<IndicatorLamps> FromSetting(std::string_view value,
                                                     std::string* warning);

  bool Enabled() const { return !m_strDevice.empty(); }
  const std::string& Device() const { return m_strDevice; }

  // Queues opening and probing the controller ahead of the first report, so that
  // the first device's lamp does not wait for the probe. A port that cannot be
  // opened is tried again by the next command.
  void Open();

  // Queues the command a report calls for; slot is the reporting device's slot as
  // the connection manager gives it. Other messages, the run's completion (socket
  // -1) and slots outside 0 to 7 queue nothing. True when a command was queued.
  bool OnReport(unsigned msg, const StatusReport& report, int slot);

  // Waits up to timeoutMs until every queued command has been sent and answered
  // or given up; true when the queue is empty and the lamp thread idle.
  [[nodiscard]] bool WaitIdle(std::uint32_t timeoutMs) EXCLUDES(m_lock);
  // Commands the lamp thread has finished, answered or not (the probe included).
  std::uint64_t Finished() const EXCLUDES(m_lock);

 private:
  struct Command {
    int kind;      // 0: open and probe; else an IndicatorKind
    int position;  // 1 to 8
  };

  void Queue(Command command) EXCLUDES(m_lock);
  void Serve() EXCLUDES(m_lock);
  void Send(const Command& command);

  const std::string m_strDevice;
  CThreadMdlControl m_control;  // lamp thread only (and the thread-less fallback)

  mutable platform::Mutex m_lock;
  platform::CondVar m_changed;
  std::deque<Command> m_queue GUARDED_BY(m_lock);
  bool m_bBusy GUARDED_BY(m_lock) = false;  // a command is being sent
  bool m_bStop GUARDED_BY(m_lock) = false;
  std::uint64_t m_nFinished GUARDED_BY(m_lock) = 0;
  std::thread m_thread;         // last: started when everything above exists
};

}  // namespace kivo
