#include "app/qt/CKivo3Dlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "app/LogFormat.h"
#include "app/qt/BannerArea.h"
#include "app/qt/CAboutDlg.h"
#include "app/qt/ControlStates.h"
#include "app/qt/FileRowsPanel.h"
#include "app/qt/LeftTabs.h"
#include "app/qt/LogView.h"
#include "app/qt/OptionsTab.h"
#include "app/qt/PitTab.h"
#include "app/qt/TestProgramLink.h"
#include "app/qt/Version.h"
#include "app/qt/WindowReports.h"
#include "connections/CKivo3DlgImp.h"
#include "indicator/IndicatorLamps.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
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
};

CKivo3Dlg::CKivo3Dlg(Options options, QWidget* parent)
    : QDialog(parent),
      m_options(std::move(options)),
      m_window([this](unsigned msg, platform::WPARAM w, platform::LPARAM l) {
        return WindowProc(msg, w, l);
      }),
      m_pictures(PictureSet::Load()) {
  setObjectName("mainWindow");
  setFixedSize(kWindowWidth, kWindowHeight);
  setWindowIcon(m_pictures.icon);
  // Progress is stored on the workers and drawn from here.
  m_window.HandleInPlace(UM_DOWNLOAD_PROGRESS);
  if (!m_options.clock) m_options.clock = [] { return platform::TickMs(); };
}

CKivo3Dlg::~CKivo3Dlg() {
  if (m_refresh != nullptr) m_refresh->stop();
  // During a run the manager is left to the ending process (it never waits for
  // running sessions); otherwise it goes before the window it reports to.
  if (m_manager != nullptr) CKivo3DlgImp::DestroyInstance();
}

platform::LRESULT CKivo3Dlg::WindowProc(unsigned msg, platform::WPARAM wParam,
                                        platform::LPARAM lParam) {
  if (!m_bInitialized) return 0;
  for (const MessageEntry& entry : kMessageMap) {
    if (entry.msg == msg) return (this->*entry.handler)(msg, wParam, lParam);
  }
  return 0;
}

bool CKivo3Dlg::Initialize() {
  InstallShortcuts();
  if (m_options.runtimeFolder.empty()) m_options.runtimeFolder = SingleInstance::RuntimeFolder();
  if (!m_instance.Acquire(m_options.runtimeFolder, m_options.instanceName)) {
    // Nothing more is opened: the port and the link belong to the running one.
    platform::ShowMessageBox("이미 프로그램이 실행중입니다");
    RequestQuit(18);
    return false;
  }
  setWindowTitle(QString::asprintf("NetKivo3 v%.1f", kVersion));

  if (LoadIniConfig(m_options.iniPath, &m_ini) != IniStatus::kRead) m_ini = IniConfig{};
  m_widgets = BuildMainLayout(this, m_pictures, m_ini.SlotCount());
  m_widgets.banner->SetTitle(QString::fromStdString(m_ini.DisplayTitle()));
  m_widgets.tabs->Select(kLogTab);
  connect(m_widgets.files, &FileRowsPanel::RoleButtonPressed, this,
          [this](int role) { m_files->OnRoleButton(role); });
  connect(m_widgets.pit->Button(), &QPushButton::clicked, this, [this] { m_files->OnPitButton(); });
  connect(m_widgets.start, &QPushButton::clicked, this, &CKivo3Dlg::OnStart);
  connect(m_widgets.reset, &QPushButton::clicked, this, &CKivo3Dlg::OnReset);
  connect(m_widgets.exit, &QPushButton::clicked, this, &QWidget::close);
  m_widgets.files->Button(ROLE_BL)->setDefault(true);

  m_panels = std::make_unique<SlotPanelState>(m_ini.SlotCount());
  m_files = std::make_unique<FileSelection>(
      m_widgets, &m_window,
      m_options.chooser ? m_options.chooser : FileSelection::DialogChooser(this),
      [this](bool busy) { SetBusy(busy); });
  m_bInitialized = true;  // the log view can take lines from here on

  LoadSettings();
  ResetSlotPanels();

  OpenTestProgramLink();
  if (m_link == nullptr) {
    platform::ShowMessageBox("The message to comunicate to the test program failed registration.");
    RequestQuit(-1);
    return false;
  }
  std::string lampWarning;
  m_lamps = IndicatorLamps::FromSetting(m_ini.indicatorPort, &lampWarning);
  if (!lampWarning.empty()) platform::ShowMessageBox(lampWarning);
  m_sink = std::make_unique<WindowReports>(m_widgets, m_window, m_link.get(), m_lamps.get(),
                                           [this](int, int) { SetBusy(false); });
  m_manager = &CKivo3DlgImp::GetInstance(m_ini.SlotCount(), &m_window);
  m_reports = std::make_unique<ReportHandler>(*m_manager, *m_panels, *m_sink);
  m_manager->SetTimeout(m_ini.timeout);
  m_manager->SetPacketSize(m_ini.packetSize);
  m_manager->Listen(m_ini.tcpPort);

  setAcceptDrops(true);
  m_refresh = new QTimer(this);
  connect(m_refresh, &QTimer::timeout, this, &CKivo3Dlg::RefreshPanels);
  m_refresh->start(m_options.refreshMs);
  m_widgets.files->Button(ROLE_BL)->setFocus();
  return true;
}

void CKivo3Dlg::LoadSettings() {
  if (m_ini.LooksMissing()) {
    platform::ShowMessageBox("NetKivo3.ini 파일이 없습니다");
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
  const std::string warning = PacketSizeWarning(m_ini.packetSize);
  if (!warning.empty()) platform::ShowMessageBox(warning);
  WriteOptionBoxes(m_widgets, ChoicesFromIni(m_ini));
  ApplyOptionEnables(m_widgets, m_ini);
  m_widgets.options->ShowRtnForSprint(m_ini.rtnForSprint);
  m_widgets.files->SetPatchCaption(m_ini.qnp);
  ApplyButtonOptions(m_widgets, m_ini);
}

void CKivo3Dlg::OpenTestProgramLink() {
  auto link = std::make_unique<TestProgramLink>(&m_window, UM_TEST_PROGRAM);
  if (link->Listen(m_options.runtimeFolder + "/" + TestProgramLink::kName)) {
    m_link = std::move(link);
  }
}

void CKivo3Dlg::InstallShortcuts() {
  struct Key {
    const char* keys;
    std::function<void()> action;
  };
  // The file shortcuts act only while their button may be used.
  auto fileButton = [this](int role) {
    return [this, role] {
      if (m_widgets.files->Button(role)->isEnabled()) m_files->OnRoleButton(role);
    };
  };
  const Key keys[] = {
      {"Alt+S", fileButton(ROLE_BL)},
      {"Alt+C", fileButton(ROLE_CSC)},
      {"Alt+P", fileButton(ROLE_AP)},
      {"Alt+M", fileButton(ROLE_CP)},
      {"Ctrl+S", [this] { OnStart(); }},
      {"Ctrl+R", [this] { OnReset(); }},
      {"Ctrl+E", [this] { close(); }},
  };
  for (const Key& key : keys) {
    auto* shortcut = new QShortcut(QKeySequence(key.keys), this);
    connect(shortcut, &QShortcut::activated, this, key.action);
  }
}

void CKivo3Dlg::RequestQuit(int code) {
  QMetaObject::invokeMethod(this, [this, code] { emit QuitRequested(code); },
                            Qt::QueuedConnection);
}

bool CKivo3Dlg::IsRunInProgress() const { return m_manager != nullptr && m_manager->IsRunning(); }

void CKivo3Dlg::SetBusy(bool busy) {
  gui::SetBusy(m_widgets, m_ini, busy);
  m_bBusy = busy;
}

void CKivo3Dlg::ResetSlotPanels() {
  std::lock_guard<std::recursive_mutex> lock(m_window.Lock());
  m_panels->ResetPanels();
  RenderPanels(m_widgets, *m_panels);
}

void CKivo3Dlg::RefreshPanels() {
  if (m_panels == nullptr) return;
  // Copy under the lock, draw outside it: workers never wait for the painting.
  std::unique_lock<std::recursive_mutex> lock(m_window.Lock());
  const SlotPanelState snapshot = *m_panels;
  lock.unlock();
  RenderPanels(m_widgets, snapshot);
}

platform::LRESULT CKivo3Dlg::OnReport(unsigned msg, platform::WPARAM wParam, platform::LPARAM) {
  auto* report = reinterpret_cast<StatusReport*>(wParam);
  if (report == nullptr || m_reports == nullptr) {
    // Lines logged before the manager exists (start-up) still reach the view.
    if (report != nullptr && msg == UM_LOG) {
      m_widgets.log->AppendLine(QString::fromStdString(FormatLogLine(*report, 0)));
    }
    return 0;
  }
  m_reports->Handle(msg, *report, m_options.clock());
  // Progress may arrive on a worker: it is drawn by the timer on the GUI thread.
  if (msg != UM_DOWNLOAD_PROGRESS && m_window.IsOwnerThread()) {
    RenderPanels(m_widgets, *m_panels);
  }
  return 0;
}

platform::LRESULT CKivo3Dlg::OnStartRequest(unsigned, platform::WPARAM, platform::LPARAM) {
  if (m_manager == nullptr) return 0;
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
  if (wParam < 9 && lParam == 2) OnStart();
  return 0;
}

void CKivo3Dlg::OnStart() {
  if (m_manager == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(m_window.Lock());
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
  m_bStarting = true;
  m_files->PrepareCompressedImages(choices);
  m_bStarting = false;
  choices = ReadChoices(m_widgets, m_ini.factoryResetTime);  // the prepared paths
  SetBusy(true);
  const int started = m_reports->StartRun(BuildDownloadSettings(choices), m_options.clock());
  if (started < 0) SetBusy(false);
  RenderPanels(m_widgets, *m_panels);
}

void CKivo3Dlg::OnReset() {
  if (m_panels == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(m_window.Lock());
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
  if (m_files != nullptr && !paths.isEmpty()) m_files->OnDrop(paths);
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
                                                   "and leave the devices unfinished?") ==
                                 QMessageBox::Yes;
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
