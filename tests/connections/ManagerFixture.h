// A connection manager behind a recording window, wired as a front end wires it:
// socket events and the run's completion reach the manager on the window's thread.
// Phones are in-test boot loaders that connect from a chosen 127.0.0.x address.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connections/CKivo3DlgImp.h"
#include "session/StatusReport.h"
#include "support/RecordingWindow.h"
#include "support/ScriptedDevice.h"

namespace kivo::test {

// Settings of a run that only reads the device information: quick, and enough to
// give every device a verdict.
DownloadSettings DeviceInfoRun();

class ManagerFixture {
 public:
  // What a front end does after handling a status report (lamps, for example): on
  // the window's thread under its lock, or on the worker's for progress reports.
  using ReportFollowUp = std::function<void(unsigned msg, const StatusReport&, int slot)>;

  explicit ManagerFixture(int slots, ReportFollowUp followUp = {});
  ~ManagerFixture();  // ends the manager on the window's thread, then the phones

  // Runs fn on the window's thread (where the manager lives) and waits for it.
  void Call(const std::function<void()>& fn);
  CKivo3DlgImp& Manager() { return *m_manager; }
  RecordingWindow& Window() { return m_window; }

  // Listens on a free port and returns it.
  int Listen();
  // Connects a plain socket from address; the test owns the descriptor.
  int Connect(const std::string& address);
  // Connects a boot loader from address that answers the handshake with answer.
  ScriptedDevice& AddPhone(const std::string& address, const std::string& answer = "VEKA");

  // Reports of one message number, in order.
  std::vector<Report> Of(unsigned msg) const;
  // Waits until n reports of msg have arrived.
  bool WaitForCount(unsigned msg, std::size_t n, unsigned ms = 5000);
  // The counters of every completion handled so far: {succeeded, failed}; in line
  // mode one entry per ended device.
  std::vector<std::array<int, 2>> Completions() const;

 private:
  void OnMessage(unsigned msg, const Report& r);

  const ReportFollowUp m_followUp;
  int m_port = -1;
  mutable std::mutex m_lock;
  std::vector<std::array<int, 2>> m_completions;  // guarded by m_lock
  std::unique_ptr<CKivo3DlgImp> m_manager;         // used on the window's thread
  std::vector<std::unique_ptr<ScriptedDevice>> m_phones;
  RecordingWindow m_window;  // last: its thread stops first
};

}  // namespace kivo::test
