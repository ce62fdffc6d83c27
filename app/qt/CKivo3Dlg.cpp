// The main window's construction and start-up sequence.
#include "app/qt/CKivo3Dlg.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "app/observer/StationWebView.h"
#include "app/qt/BannerArea.h"
#include "app/qt/ControlStates.h"
#include "app/qt/FileRowsPanel.h"
#include "app/qt/LeftTabs.h"
#include "app/qt/LogView.h"
#include "app/qt/OptionsTab.h"
#include "app/qt/PitTab.h"
#include "app/qt/ResultsTab.h"
#include "app/qt/SlotPanelView.h"
#include "app/qt/TestProgramLink.h"
#include "app/qt/Version.h"
#include "app/qt/WindowMessageEvent.h"
#include "app/qt/WindowRecords.h"
#include "app/qt/WindowReports.h"
#include "connections/CKivo3DlgImp.h"
#include "indicator/IndicatorLamps.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "session/StatusReport.h"
#include "session/WindowMessages.h"
#include "web/WebView.h"

namespace kivo::gui {
namespace {

// How often a window destroyed during a run looks whether the run has ended.
constexpr unsigned kRunEndLookMs = 50;

}  // namespace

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
  // Progress is stored on the workers, into their own slots' panels without the
  // window lock (as the console does), and drawn from here.
  m_window.HandleInPlaceUnlocked(UM_DOWNLOAD_PROGRESS);
  // A worker's log lines and download start are handled on the worker, under the
  // window lock: with every processor busy moving packets, a round trip to the GUI
  // thread waits for it to be scheduled and then for the worker to be. The log
  // lines wait in the reports' queue for the GUI thread.
  m_window.HandleInPlace(UM_LOG);
  m_window.HandleInPlace(UM_DOWNLOAD_START);
  if (!m_options.clock) m_options.clock = [] { return platform::TickMs(); };
}

CKivo3Dlg::~CKivo3Dlg() {
  if (m_refresh != nullptr) m_refresh->stop();
  const bool running = m_manager != nullptr && m_manager->IsRunning() &&
                       m_manager->LineSessions() == 0;
  // From here on no report reaches the parts of the window that go away; the seam
  // itself stays until the run's workers have ended.
  auto runEnded = std::make_shared<SendCompletion>();
  m_window.Detach([runEnded](unsigned msg, platform::WPARAM wParam, platform::LPARAM) {
    const auto* report = reinterpret_cast<const StatusReport*>(wParam);
    if (msg == UM_DOWNLOAD_PASS && report != nullptr && report->socket == -1) runEnded->Finish(0);
    return platform::LRESULT{0};
  });
  if (running) {
    // The supervisor reports the end once every worker has ended. Meanwhile boxes
    // and beeps that a worker hands to the GUI thread are still served.
    while (!runEnded->WaitFor(kRunEndLookMs)) {
      QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
    }
    m_manager->OnAllThreadsCompleted(nullptr, 0);
  }
  // A line's running devices are cut off (each fails) and waited for.
  if (m_manager != nullptr) m_manager->EndLine();
  if (m_manager != nullptr) CKivo3DlgImp::DestroyInstance();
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
  if (m_ini.lineMode) m_widgets.start->setText(kArmLineText);

  OpenTestProgramLink();
  if (m_link == nullptr) {
    platform::ShowMessageBox("The message to comunicate to the test program failed registration.");
    RequestQuit(-1);
    return false;
  }
  std::string lampWarning;
  m_lamps = IndicatorLamps::FromSetting(m_ini.indicatorPort, &lampWarning);
  if (!lampWarning.empty()) platform::ShowMessageBox(lampWarning);
  // Probed now, like the console does, so the first device's lamp does not wait on it.
  if (m_lamps) m_lamps->Open();
  m_sink = std::make_unique<WindowReports>(m_widgets, m_window, m_link.get(), m_lamps.get(),
                                           [this](int passed, int failed) {
                                             if (m_records) m_records->EndRun(passed, failed);
                                             SetBusy(false);
                                           });
  m_manager = &CKivo3DlgImp::GetInstance(m_ini.SlotCount(), &m_window);
  m_reports = std::make_unique<ReportHandler>(*m_manager, *m_panels, *m_sink);
  m_reports->SetLineMode(m_ini.lineMode);
  m_manager->SetTimeout(m_ini.timeout);
  m_manager->SetPacketSize(m_ini.packetSize);
  OpenStation();

  setAcceptDrops(true);
  m_refresh = new QTimer(this);
  connect(m_refresh, &QTimer::timeout, this, &CKivo3Dlg::RefreshPanels);
  m_refresh->start(m_options.refreshMs);
  m_widgets.files->Button(ROLE_BL)->setFocus();
  return true;
}

void CKivo3Dlg::OpenStation() {
  // Devices are not taken without their records, as the console refuses to start.
  if (!OpenRecords()) return;
  // Who may connect and the web view: a setting that cannot be used opens no
  // listener rather than one that lets in more, or shows less, than the station
  // was told to.
  constexpr const char* kFixIni = "No device is taken until NetKivo3.ini is corrected.";
  std::uint32_t listenAddress = 0;
  PeerFilter peers;
  std::string error;
  if (!ParseListenAddress(m_ini.listenAddress, &listenAddress, &error)) {
    TakeNoDevices("NetKivo3.ini ListenAddress: " + error, kFixIni);
  } else if (!PeerFilter::Parse(m_ini.allowedPeers, &peers, &error)) {
    TakeNoDevices("NetKivo3.ini AllowedPeers: " + error, kFixIni);
  } else if (!OpenWebView(&error)) {
    TakeNoDevices("NetKivo3.ini [Web] Listen: " + error, kFixIni);
  } else {
    m_manager->SetListenAddress(listenAddress);
    m_manager->SetPeerFilter(std::move(peers));
    if (m_manager->Listen(m_ini.tcpPort) == 0) {
      m_records->StationStarted(m_manager->ListeningPort());
    }
  }
}

void CKivo3Dlg::TakeNoDevices(const std::string& why, const std::string& remedy) {
  platform::ShowMessageBox(why + "\n" + remedy);
  SendLogLine(m_window, "The station takes no devices: " + why);
}

bool CKivo3Dlg::OpenWebView(std::string* error) {
  if (m_ini.webListen.empty()) return true;
  auto web = std::make_unique<web::WebView>();
  const web::WebViewSettings settings =
      observer::WebViewSettingsOf(m_ini.webListen, m_ini.lineMode, m_records->Station());
  if (!web->Start(settings, error)) return false;
  SendLogLine(m_window, "Web view at " + web->Address());
  if (!web->Warning().empty()) SendLogLine(m_window, "Warning: " + web->Warning());
  m_web = std::move(web);
  m_records->SetEvents(m_web->Feed());
  return true;
}

bool CKivo3Dlg::OpenRecords() {
  ResultsTab* tab = m_widgets.tabs->Results();
  m_records = std::make_unique<WindowRecords>(
      m_window, this, [tab](const records::DeviceRecord& r) { tab->AddVerdict(r); });
  std::string error;
  if (!m_records->Open(m_ini, m_ini.SlotCount(), &error)) {
    TakeNoDevices("records cannot be kept: " + error,
                  "No device is taken until the records can be kept.");
    return false;
  }
  m_sink->SetObserver(m_records->Observer());
  if (m_records->Enabled()) {
    tab->ShowDestination(m_records->Path(), m_records->FactoryDatabase());
    if (!tab->Load(m_records->Path(), &error)) {
      SendLogLine(m_window, "The Results tab cannot read the records: " + error);
    }
  }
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
  // A file check that ends during a run (or anything else) must not hand the
  // controls back: the run's end does that.
  gui::SetBusy(m_widgets, m_ini, busy || IsRunInProgress());
  // An armed line keeps Start, which stops it; everything else stays locked.
  if (m_ini.lineMode && m_manager != nullptr && m_manager->LineArmed()) {
    m_widgets.start->setEnabled(true);
  }
  m_bBusy = busy;
}

}  // namespace kivo::gui
