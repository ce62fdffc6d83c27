/*
 * Implements the report sink the window hands its reports to, plus two free helpers. Log lines
 * from other threads wait in m_queuedLines under m_queuedLock. The GUI thread swaps that queue out
 * and appends it before its own line, so lines keep the order in which they came. OnReport gives
 * every report to the observer; for reports other than progress it then broadcasts a pass or fail
 * to the test program and hands the report to the lamps. RenderPanels copies each slot's state
 * into its view.
 */
#include "app/qt/WindowReports.h"

#include "app/observer/RunObserver.h"
#include "app/qt/LogView.h"
#include "app/qt/QtWindow.h"
#include "app/qt/SlotPanelView.h"
#include "app/qt/TestProgramLink.h"
#include "indicator/IndicatorLamps.h"
#include "platform/Utf8.h"
#include "session/WindowMessages.h"

namespace kivo::gui {

WindowReports::WindowReports(const MainWidgets& widgets, QtWindow& window,
                             TestProgramLink* link, IndicatorLamps* lamps,
                             std::function<void(int, int)> runCompleted)
    : m_widgets(widgets),
      m_window(window),
      m_link(link),
      m_lamps(lamps),
      m_runCompleted(std::move(runCompleted)) {}

void WindowReports::AppendLogLine(const std::string& line) {
  // Off the GUI thread the log widget is not touched: the line is only queued.
  if (!m_window.IsOwnerThread()) {
    std::lock_guard<std::mutex> hold(m_queuedLock);
    m_queuedLines.push_back(line);
    return;
  }
  AppendQueuedLines();
  m_widgets.log->AppendLine(QString::fromStdString(line));
}

void WindowReports::AppendQueuedLines() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> hold(m_queuedLock);
    // The lock is held only for the swap; the lines are appended after it is released, so other
    // threads are not blocked while the widget updates.
    lines.swap(m_queuedLines);
  }
  for (const std::string& line : lines) m_widgets.log->AppendLine(QString::fromStdString(line));
}

void WindowReports::ScheduleStartCheck() {
  m_window.PostDelayed(UM_START_REQUEST, 0, 0, kStartCheckDelayMs);
}

void WindowReports::OnRunCompleted(int succeeded, int failed) {
  if (m_runCompleted) m_runCompleted(succeeded, failed);
}

void WindowReports::OnReport(unsigned msg, const StatusReport& report, int slot) {
  // The observer takes progress in place on the worker (an atomic store).
  if (m_observer != nullptr) m_observer->OnReport(msg, report, slot);
  if (msg == UM_DOWNLOAD_PROGRESS) return;  // handled on the worker: nothing to add
  // A report of no device has socket -1 and is not broadcast. Example: a pass on socket 7
  // broadcasts 7 1, and a fail broadcasts 7 -1.
  if (report.socket != -1 && m_link != nullptr) {
    if (msg == UM_DOWNLOAD_PASS) m_link->Broadcast(report.socket, 1);
    if (msg == UM_DOWNLOAD_FAIL) m_link->Broadcast(report.socket, -1);
  }
  if (m_lamps != nullptr) m_lamps->OnReport(msg, report, slot);
}

void SendLogLine(platform::Window& window, const std::string& text) {
  StatusReport report;
  // The copy cuts the text to kStatusTextChars characters. report lives in this stack frame, so
  // the address passed as wParam is valid only while Send runs.
  platform::CopyUtf8Chars(text, kStatusTextChars, report.text, sizeof report.text);
  window.Send(UM_LOG, reinterpret_cast<platform::WPARAM>(&report), 0);
}

void RenderPanels(const MainWidgets& widgets, const SlotPanelState& state) {
  // Stops at the smaller of the widget's slot count and the number of slots the state holds.
  for (int slot = 0; slot < widgets.slotCount && state.HasSlot(slot); ++slot) {
    SlotPanelView* view = widgets.Panel(slot);
    const SlotPanel& panel = state.Panel(slot);
    view->SetPicture(panel.picture);
    view->SetCaption(QString::fromStdString(panel.caption));
    view->SetProgress(panel.percent);
    view->ShowProgress(panel.progressVisible);
    view->ShowDoneBar(panel.doneVisible);
    view->SetElapsedText(QString::fromStdString(panel.elapsedText));
    view->SetConnected(panel.connected, QString::fromStdString(panel.connectionLabel));
  }
}

}  // namespace kivo::gui
