// The operator's commands on the main window: Start, Reset, files from the command
// line or a drop, the about box, Escape and the close confirmation.
#include "app/qt/CKivo3Dlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>

#include "app/RunReadiness.h"
#include "app/qt/BannerArea.h"
#include "app/qt/CAboutDlg.h"
#include "app/qt/ControlStates.h"
#include "app/qt/FileRowsPanel.h"
#include "app/qt/LogView.h"
#include "app/qt/OptionsTab.h"
#include "app/qt/PitTab.h"
#include "app/qt/WindowRecords.h"
#include "app/qt/WindowReports.h"
#include "connections/CKivo3DlgImp.h"
#include "platform/Alerts.h"

namespace kivo::gui {

void CKivo3Dlg::OnStart() {
  if (m_manager == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(m_window.Lock());
  if (m_ini.lineMode && m_manager->LineArmed()) {
    StopLine();
    return;
  }
  if (m_manager->RefuseStartWhileRunning()) return;  // logs why
  // A request that arrives while files are checked or decompressed (the test
  // program, the auto-start check) must not start a second preparation inside it.
  if (m_bBusy || m_bStarting) {
    SendLogLine(m_window, "Start request ignored: the window is busy with the files.");
    return;
  }
  RunChoices choices = ReadChoices(m_widgets, m_ini.factoryResetTime);
  if (!HasSomethingToRun(choices)) {
    platform::ShowMessageBox(kNothingSelectedText, kNothingSelectedCaption);
    return;
  }
  // Everything that decides whether the run can succeed is checked before the
  // first device hears of it: once as chosen, again once decompressed.
  if (!SelectionReady(choices)) return;
  m_bStarting = true;
  const bool prepared = m_files->PrepareCompressedImages(choices);
  m_bStarting = false;
  if (!prepared) return;
  choices = ReadChoices(m_widgets, m_ini.factoryResetTime);  // the prepared paths
  if (!SelectionReady(choices)) return;
  // A line's records span the time it is armed, like one long run.
  if (m_records) m_records->BeginRun(choices);
  if (m_ini.lineMode) {
    if (m_reports->ArmLine(BuildDownloadSettings(choices), m_options.clock()) >= 0) {
      m_widgets.start->setText(kStopLineText);
      m_widgets.banner->SetLineCounts(m_reports->LinePassed(), m_reports->LineFailed());
      SendLogLine(m_window, "Line armed: every device starts when it connects.");
      SetBusy(true);
    }
    RenderPanels(m_widgets, *m_panels);
    return;
  }
  SetBusy(true);
  const int started = m_reports->StartRun(BuildDownloadSettings(choices), m_options.clock());
  if (started < 0) SetBusy(false);
  RenderPanels(m_widgets, *m_panels);
}

void CKivo3Dlg::StopLine() {
  m_manager->StopLine();
  SendLogLine(m_window, "Line stopped: no new device starts; " +
                            std::to_string(m_manager->LineSessions()) +
                            " running device(s) finish.");
  if (m_manager->LineSessions() == 0) {
    if (m_records) m_records->EndRun(m_reports->LinePassed(), m_reports->LineFailed());
    m_widgets.start->setText(kArmLineText);
    SetBusy(false);
  } else {
    SetBusy(true);  // Start stays locked until the running devices are done
  }
}

bool CKivo3Dlg::SelectionReady(const RunChoices& choices) {
  const Readiness readiness = CheckRunSelection(choices, m_ini.packetSize);
  if (!readiness) m_files->Refuse("Start refused: " + readiness.reason);
  return readiness.ok;
}

bool CKivo3Dlg::RefuseWhileRunOrBusy(const char* request) {
  if (IsRunInProgress()) {
    SendLogLine(m_window, std::string(request) + " ignored: a run is in progress.");
    return true;
  }
  if (m_bBusy || m_bStarting) {
    SendLogLine(m_window, std::string(request) + " ignored: the window is busy with the files.");
    return true;
  }
  return false;
}

void CKivo3Dlg::OnReset() {
  if (m_panels == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(m_window.Lock());
  // The panels and the log are the run's results: kept until it has ended.
  if (RefuseWhileRunOrBusy("Reset request")) return;
  for (int role = 0; role < kRoleCount; ++role) m_widgets.files->SetTicked(role, false);
  RunChoices defaults = ChoicesFromIni(m_ini);
  defaults.rtnForSprint = false;
  WriteOptionBoxes(m_widgets, defaults);
  m_widgets.pit->SetPath(QString());
  for (int role = 0; role < kRoleCount; ++role) m_widgets.files->SetPath(role, QString());
  m_widgets.log->clear();
  ResetSlotPanels();
}

void CKivo3Dlg::OpenFiles(const QStringList& paths) {
  if (m_files == nullptr || paths.isEmpty()) return;
  // The rows name the files the running sessions read; a drop changes nothing then.
  if (RefuseWhileRunOrBusy("Dropped files")) return;
  m_files->OnDrop(paths);
}

bool CKivo3Dlg::SetAutoStart(const QString& text) {
  if (m_widgets.options == nullptr || m_widgets.options->AutoStartList()->findText(text) < 0) {
    return false;
  }
  m_widgets.options->SetAutoStartText(text);
  return true;
}

void CKivo3Dlg::OnAbout() {
  CAboutDlg about(m_pictures.icon, this);
  about.exec();
}

void CKivo3Dlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();  // Escape never closes the window
    return;
  }
  QDialog::keyPressEvent(event);
}

void CKivo3Dlg::closeEvent(QCloseEvent* event) {
  if (IsRunInProgress()) {
    const bool close = m_options.confirmClose
                           ? m_options.confirmClose()
                           : QMessageBox::question(this, "NetKivo3",
                                                   "A download is in progress. Close NetKivo3 "
                                                   "and leave the devices unfinished?",
                                                   QMessageBox::Yes | QMessageBox::No,
                                                   QMessageBox::No) == QMessageBox::Yes;
    if (!close) {
      event->ignore();
      return;
    }
  }
  event->accept();
}

void CKivo3Dlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction("NetKivo3 (&A)...", this, &CKivo3Dlg::OnAbout);
  menu.exec(event->globalPos());
}

void CKivo3Dlg::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CKivo3Dlg::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  event->acceptProposedAction();
  OpenFiles(paths);
}

}  // namespace kivo::gui
