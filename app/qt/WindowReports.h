// The Qt window's side of report handling: the log view, the delayed auto-start
// check, the end of a run, the indicator lamps (queued for their own thread, so no
// handler waits for the controller) and the broadcast of each device's
// pass or fail to the test program; and the drawing of the slot panels from their
// state.
//
// Called under the window lock. Everything here runs on the GUI thread except:
// OnReport for progress reports, which the window handles in place on the worker
// without the window lock and which therefore touches nothing but the observer's
// per-slot atomic; and log lines and download starts, which the window handles in
// place on the sending thread under the window lock. A log line that comes on
// another thread waits in a queue for the GUI thread, which appends the queue
// before any line of its own and on every panel refresh, so the log keeps the
// order in which the reports were handled.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ReportHandler.h"
#include "app/qt/MainWidgets.h"

namespace kivo {
class IndicatorLamps;
}

namespace kivo::observer {
class RunObserver;
}

namespace kivo::gui {

class QtWindow;
class TestProgramLink;

class WindowReports : public ReportSink {
 public:
  // link and lamps may be null (no test program link, no indicator).
  WindowReports(const MainWidgets& widgets, QtWindow& window, TestProgramLink* link,
                IndicatorLamps* lamps, std::function<void(int, int)> runCompleted);

  // The observer that keeps the device records (null: none), given every report.
  void SetObserver(observer::RunObserver* observer) { m_observer = observer; }

  void AppendLogLine(const std::string& line) override;
  // GUI thread: appends the lines other threads queued. Called by the panels' timer.
  void AppendQueuedLines();
  void ScheduleStartCheck() override;
  void OnRunCompleted(int succeeded, int failed) override;
  void OnReport(unsigned msg, const StatusReport& report, int slot) override;

  static constexpr unsigned kStartCheckDelayMs = 500;

 private:
  const MainWidgets& m_widgets;
  QtWindow& m_window;
  TestProgramLink* m_link;
  IndicatorLamps* m_lamps;
  observer::RunObserver* m_observer = nullptr;
  std::function<void(int, int)> m_runCompleted;
  std::mutex m_queuedLock;
  std::vector<std::string> m_queuedLines;  // guarded by m_queuedLock
};

// Sends text to window as a log line of no device (UM_LOG, socket -1).
void SendLogLine(platform::Window& window, const std::string& text);

// Draws every slot panel from its state (only what changed is redrawn).
void RenderPanels(const MainWidgets& widgets, const SlotPanelState& state);

}  // namespace kivo::gui
