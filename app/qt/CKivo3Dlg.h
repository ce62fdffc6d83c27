// The main window: slot panels, file rows, the Log/Options/Pit/Results tabs and
// Start/Reset/Exit, on top of the connection manager. It owns the window seam the
// engine reports to (m_window) and routes every message through its message map;
// the run logic lives in the parts it composes (ReportHandler, WindowReports,
// FileSelection, RunStarter).
//
// GUI thread only, except that progress reports are handled in place on the workers
// without the window lock (see QtWindow and ReportHandler), and drawn from their
// state by a timer.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/IniConfig.h"
#include "app/ReportHandler.h"
#include "app/RunChoices.h"
#include "app/SlotPanelState.h"
#include "app/qt/FileSelection.h"
#include "app/qt/MainWidgets.h"
#include "app/qt/PictureSet.h"
#include "app/qt/QtWindow.h"
#include "app/qt/SingleInstance.h"

class QTimer;

namespace kivo {
class CKivo3DlgImp;
class IndicatorLamps;
}  // namespace kivo

namespace kivo::web {
class WebView;
}  // namespace kivo::web

namespace kivo::gui {

class TestProgramLink;
class WindowRecords;
class WindowReports;

// The message the test program link delivers ("RezuzIdiDEV").
constexpr unsigned UM_TEST_PROGRAM = 0xC0DE;

class CKivo3Dlg : public QDialog {
  Q_OBJECT

 public:
  struct Options {
    std::string iniPath = kIniFileName;     // the ini file (current directory)
    std::string instanceName = "netkivo3";  // names the lock file
    std::string runtimeFolder;              // lock and link; empty: the usual one
    FileSelection::Chooser chooser;         // empty: the file dialogs
    // Asks whether to close during a run; empty: a question box.
    std::function<bool()> confirmClose;
    int refreshMs = 40;                     // how often progress is drawn
    // The millisecond tick elapsed times are measured with; empty: the system's.
    std::function<std::uint64_t()> clock;
  };

  explicit CKivo3Dlg(Options options, QWidget* parent = nullptr);
  // Takes the window seam away from the window's parts first. Destroyed during a
  // run, it then waits for the run's workers to end (a stalled device ends at its
  // time-out), because they report through the seam until they do; the program
  // itself ends the process instead of destroying the window during a run.
  ~CKivo3Dlg() override;

  // The start-up sequence: lock, title, ini file, panels, tabs, settings, the test
  // program link and the listening socket. Message boxes may show on the way.
  // False when the program is to end at once (another instance runs, the test
  // program link cannot be opened); QuitRequested then carries the exit code.
  bool Initialize();

  bool IsRunInProgress() const;
  // Line mode: Start arms the line and a second press stops it.
  static constexpr const char* kArmLineText = "Start line";
  static constexpr const char* kStopLineText = "Stop line";
  void StopLine();
  platform::LRESULT OnLineDeviceEnded(unsigned msg, platform::WPARAM wParam,
                                      platform::LPARAM lParam);
  platform::Window& Window() { return m_window; }
  const MainWidgets& Widgets() const { return m_widgets; }
  const IniConfig& Config() const { return m_ini; }
  CKivo3DlgImp* Manager() const { return m_manager; }
  TestProgramLink* Link() const { return m_link.get(); }
  // Draws the progress stored by in-place reports now, instead of at the next tick.
  void RefreshPanels();

  // Refused, with a box and a log line naming the role or setting and the reason,
  // before any device is contacted when the selection cannot succeed (see
  // CheckRunSelection) or a decompression fails or is cancelled.
  void OnStart();
  // Refused with a log line during a run or a file check (button and Ctrl+R alike).
  void OnReset();
  void OnAbout();
  // As if the files had been dropped on the window; refused with a log line during
  // a run or a file check.
  void OpenFiles(const QStringList& paths);
  // Chooses the AutoStart entry ("-" or 1 to 8); false for any other text.
  bool SetAutoStart(const QString& text);

 signals:
  // The window asks the application to end with this exit code.
  void QuitRequested(int code);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  using MessageHandler = platform::LRESULT (CKivo3Dlg::*)(unsigned, platform::WPARAM,
                                                          platform::LPARAM);
  struct MessageEntry {
    unsigned msg;
    MessageHandler handler;
  };
  static const MessageEntry kMessageMap[];

  platform::LRESULT WindowProc(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnReport(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnStartRequest(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnSocketEvent(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnTestProgram(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam);

  void LoadSettings();
  // The records, who may connect, the web view and the device listener, in that
  // order: a setting that cannot be used leaves the station without a listener.
  void OpenStation();
  // The device records; false (after a box) when their database cannot be used.
  bool OpenRecords();
  // The web view of [Web] Listen, when set; false with error when it cannot start.
  bool OpenWebView(std::string* error);
  // A start-up setting that cannot be used: a box (why, then what would help) and a
  // log line; the station then opens no listener.
  void TakeNoDevices(const std::string& why, const std::string& remedy);
  void OpenTestProgramLink();
  void InstallShortcuts();
  // Keeps the controls locked while a run is in progress, whoever asks to unlock.
  void SetBusy(bool busy);
  // CheckRunSelection with the ini's packet size; refused: a box and a log line
  // ("Start refused: <reason>").
  bool SelectionReady(const RunChoices& choices);
  // During a run or a file check: logs "<request> ignored: ..." and returns true.
  bool RefuseWhileRunOrBusy(const char* request);
  void ResetSlotPanels();
  void RequestQuit(int code);

  Options m_options;
  QtWindow m_window;
  PictureSet m_pictures;
  IniConfig m_ini;
  MainWidgets m_widgets;
  SingleInstance m_instance;
  std::unique_ptr<SlotPanelState> m_panels;
  std::unique_ptr<TestProgramLink> m_link;
  std::unique_ptr<IndicatorLamps> m_lamps;
  std::unique_ptr<web::WebView> m_web;        // outlives the records that feed it
  std::unique_ptr<WindowRecords> m_records;  // outlives the sink that feeds it
  std::unique_ptr<WindowReports> m_sink;
  std::unique_ptr<ReportHandler> m_reports;
  std::unique_ptr<FileSelection> m_files;
  CKivo3DlgImp* m_manager = nullptr;  // the process-wide connection manager
  QTimer* m_refresh = nullptr;
  bool m_bBusy = false;      // a run, or a file check
  bool m_bStarting = false;  // OnStart is preparing a run (decompression dialog)
  bool m_bInitialized = false;
};

}  // namespace kivo::gui
