// The main window's message map and its handlers: the engine's reports, the
// auto-start check, socket events and the test program's start request.
#include "app/qt/CKivo3Dlg.h"

#include <QPushButton>

#include "app/LogFormat.h"
#include "app/qt/BannerArea.h"
#include "app/qt/LogView.h"
#include "app/qt/OptionsTab.h"
#include "app/qt/WindowRecords.h"
#include "app/qt/WindowReports.h"
#include "connections/CKivo3DlgImp.h"
#include "platform/SocketNotifier.h"
#include "session/WindowMessages.h"

namespace kivo::gui {

const CKivo3Dlg::MessageEntry CKivo3Dlg::kMessageMap[] = {
    {UM_DOWNLOAD_START, &CKivo3Dlg::OnReport},
    {UM_DOWNLOAD_PASS, &CKivo3Dlg::OnReport},
    {UM_DOWNLOAD_PROGRESS, &CKivo3Dlg::OnReport},
    {UM_DOWNLOAD_FAIL, &CKivo3Dlg::OnReport},
    {UM_LOG, &CKivo3Dlg::OnReport},
    {UM_SLOT_STATE, &CKivo3Dlg::OnReport},
    {UM_START_REQUEST, &CKivo3Dlg::OnStartRequest},
    {UM_SOCKET_EVENT, &CKivo3Dlg::OnSocketEvent},
    {UM_TEST_PROGRAM, &CKivo3Dlg::OnTestProgram},
    {UM_LINE_DEVICE_ENDED, &CKivo3Dlg::OnLineDeviceEnded},
};

platform::LRESULT CKivo3Dlg::WindowProc(unsigned msg, platform::WPARAM wParam,
                                        platform::LPARAM lParam) {
  if (!m_bInitialized) return 0;
  for (const MessageEntry& entry : kMessageMap) {
    if (entry.msg == msg) return (this->*entry.handler)(msg, wParam, lParam);
  }
  return 0;
}

void CKivo3Dlg::ResetSlotPanels() {
  std::lock_guard<std::recursive_mutex> lock(m_window.Lock());
  m_panels->ResetPanels();
  RenderPanels(m_widgets, *m_panels);
}

void CKivo3Dlg::RefreshPanels() {
  if (m_sink != nullptr) m_sink->AppendQueuedLines();
  if (m_panels == nullptr) return;
  // Copy under the lock, draw outside it: workers never wait for the painting.
  std::unique_lock<std::recursive_mutex> lock(m_window.Lock());
  const SlotPanelState snapshot = *m_panels;
  lock.unlock();
  RenderPanels(m_widgets, snapshot);
}

platform::LRESULT CKivo3Dlg::OnReport(unsigned msg, platform::WPARAM wParam,
                                      platform::LPARAM lParam) {
  auto* report = reinterpret_cast<StatusReport*>(wParam);
  if (report == nullptr || m_reports == nullptr) {
    // Lines logged before the manager exists (start-up) still reach the view.
    if (report != nullptr && msg == UM_LOG) {
      const std::string line = FormatLogLine(*report, 0);
      if (m_sink != nullptr) {
        m_sink->AppendLogLine(line);  // queued when it comes on another thread
      } else if (m_window.IsOwnerThread()) {
        m_widgets.log->AppendLine(QString::fromStdString(line));
      }
    }
    return 0;
  }
  // Progress comes on a worker without the window lock: it is stored in its slot's
  // panel and drawn by the timer on the GUI thread.
  if (msg == UM_DOWNLOAD_PROGRESS) {
    m_reports->HandleProgress(*report, lParam);
    return 0;
  }
  m_reports->Handle(msg, *report, m_options.clock());
  if (m_window.IsOwnerThread()) RenderPanels(m_widgets, *m_panels);
  return 0;
}

platform::LRESULT CKivo3Dlg::OnStartRequest(unsigned, platform::WPARAM, platform::LPARAM) {
  if (m_manager == nullptr || m_ini.lineMode) return 0;  // a line starts every device
  const QString autoStart = m_widgets.options->AutoStartText();
  const int connected = m_manager->ConnectedCount();
  if (!autoStart.isEmpty() && autoStart[0] == QChar('0' + connected)) OnStart();
  return 0;
}

platform::LRESULT CKivo3Dlg::OnSocketEvent(unsigned, platform::WPARAM wParam,
                                           platform::LPARAM lParam) {
  const int socket = static_cast<int>(wParam);
  switch (lParam & 0xFFFF) {
    case platform::SocketNotifier::kAcceptEvent:
      m_manager->OnAccept(socket, lParam);
      break;
    case platform::SocketNotifier::kCloseEvent:
      m_manager->OnClose(socket, lParam);
      break;
    default:
      break;
  }
  return 0;
}

platform::LRESULT CKivo3Dlg::OnTestProgram(unsigned, platform::WPARAM wParam,
                                           platform::LPARAM lParam) {
  // The test program arms a line but never stops it.
  if (wParam < 9 && lParam == 2 && !(m_manager != nullptr && m_manager->LineArmed())) OnStart();
  return 0;
}

platform::LRESULT CKivo3Dlg::OnLineDeviceEnded(unsigned, platform::WPARAM wParam,
                                               platform::LPARAM) {
  if (m_reports == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> lock(m_window.Lock());
  if (m_reports->LineDeviceEnded(static_cast<int>(wParam)) < 0) return 0;
  m_widgets.banner->SetLineCounts(m_reports->LinePassed(), m_reports->LineFailed());
  SendLogLine(m_window, "Line: " + std::to_string(m_reports->LinePassed()) + " passed, " +
                            std::to_string(m_reports->LineFailed()) + " failed since armed");
  if (!m_manager->LineArmed() && m_manager->LineSessions() == 0) {
    if (m_records) m_records->EndRun(m_reports->LinePassed(), m_reports->LineFailed());
    m_widgets.start->setText(kArmLineText);
    SetBusy(false);
  }
  RenderPanels(m_widgets, *m_panels);
  return 0;
}

}  // namespace kivo::gui
