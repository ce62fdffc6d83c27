// The console's main window: a MessageLoop served by the main thread. Its handler
// passes socket events to the connection manager, the reports to ReportHandler,
// prints through ProgressView and starts one run by the auto-start rule (or when
// the longest wait has passed). The progress report is handled in place, on the
// sending worker's thread without the window lock (it changes only its slot's
// panel), and the bars are redrawn 25 times a second. Log lines and download starts
// are handled in place too, under the window lock, so that a busy worker never
// waits for the main thread to be scheduled; every other report, and everything
// the main thread does, also runs under that lock.
//
// Lives on the main thread; Run returns when the run has completed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ReportHandler.h"
#include "app/SlotPanelState.h"
#include "app/observer/RunObserver.h"
#include "cli/CliHooks.h"
#include "cli/ProgressView.h"
#include "cli/StationSetup.h"
#include "platform/MessageLoop.h"

namespace kivo::cli {

class CliStation : public ReportSink {
 public:
  CliStation(const StationSetup& setup, CliHooks& hooks, ProgressView& view);

  // The observer that keeps the run's records (null: none). Before Run.
  void SetObserver(observer::RunObserver* observer) { m_observer = observer; }

  // Listens, waits for the devices, runs once (in line mode: serves every device
  // as it connects until Ctrl+C or SIGTERM). Returns the exit code: 0 every device
  // passed, 1 one failed, none was served in a batch run or a record could not be
  // written, 2 no listening socket.
  int Run();

  // ReportSink
  void AppendLogLine(const std::string& line) override;
  void ScheduleStartCheck() override;
  void OnRunCompleted(int succeeded, int failed) override;
  void OnReport(unsigned msg, const StatusReport& report, int slot) override;

 private:
  platform::LRESULT Handle(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam);
  void CheckAutoStart();
  void Start();
  void Info(const std::string& text);
  void PollObserver();
  void Tell(const observer::ObserverLines& lines);
  void OnStopRequest();
  void LineDeviceEnded(int slot);
  void FinishLine();

  const StationSetup& m_setup;
  CliHooks& m_hooks;
  ProgressView& m_view;
  SlotPanelState m_panels;
  CKivo3DlgImp* m_manager = nullptr;
  observer::RunObserver* m_observer = nullptr;
  std::unique_ptr<ReportHandler> m_handler;
  bool m_bStarted = false;
  bool m_bCompleted = false;
  int m_nSucceeded = 0;
  int m_nFailed = 0;
  int m_nStopRequests = 0;  // line mode: Ctrl+C presses so far
  std::uint64_t m_nCompletedMs = 0;
  platform::MessageLoop m_loop;  // last: its handler uses everything above
};

}  // namespace kivo::cli
