#include "cli/CliStation.h"

#include <cstdio>

#include "app/LogFormat.h"
#include "cli/StopSignals.h"
#include "platform/Clock.h"
#include "platform/SocketNotifier.h"
#include "platform/Utf8.h"
#include "session/WindowMessages.h"

namespace kivo::cli {
namespace {

constexpr unsigned kRefreshMessage = 6100;      // redraw the progress
constexpr unsigned kWaitExpiredMessage = 6101;  // --max-wait has passed
constexpr unsigned kStopMessage = 6102;         // Ctrl+C or SIGTERM in line mode
constexpr unsigned kRefreshMs = 40;
constexpr unsigned kStartCheckDelayMs = 500;

// Ends the process-wide manager before the window it reports to.
struct ManagerScope {
  ~ManagerScope() { CKivo3DlgImp::DestroyInstance(); }
};

}  // namespace

CliStation::CliStation(const StationSetup& setup, CliHooks& hooks, ProgressView& view)
    : m_setup(setup),
      m_hooks(hooks),
      m_view(view),
      m_panels(setup.slots),
      m_loop([this](unsigned msg, platform::WPARAM w, platform::LPARAM l) {
        return Handle(msg, w, l);
      }) {
  m_loop.HandleInPlaceUnlocked(UM_DOWNLOAD_PROGRESS);
  // The reports a worker sends while the others transfer (its start, its log lines)
  // are handled on the worker itself, under the window lock as on the main thread:
  // with every processor busy moving packets, a round trip to the main thread waits
  // for it to be scheduled and then for the worker to be, milliseconds each time.
  m_loop.HandleInPlace(UM_LOG);
  m_loop.HandleInPlace(UM_DOWNLOAD_START);
}

int CliStation::Run() {
  ManagerScope scope;
  m_manager = &CKivo3DlgImp::GetInstance(m_setup.slots, &m_loop);
  m_manager->SetTimeout(m_setup.timeoutMs);
  m_manager->SetPacketSize(m_setup.packetSize);
  m_manager->SetListenAddress(m_setup.listenAddress);
  m_manager->SetPeerFilter(m_setup.allowedPeers);
  m_handler = std::make_unique<ReportHandler>(*m_manager, m_panels, *this);
  if (m_manager->Listen(m_setup.port) != 0) return 2;  // the box said why
  if (m_observer) m_observer->StationStarted(m_manager->ListeningPort());

  if (m_setup.lineMode) {
    Info("Listening on port " + std::to_string(m_manager->ListeningPort()) + ", " +
         std::to_string(m_setup.slots) +
         " slot(s); line mode: every device starts when it connects, Ctrl+C stops");
    StopSignals signals([this] { m_loop.Post(kStopMessage, 0, 0); });
    Start();
    m_loop.Run();
    m_handler.reset();
    Info("Line stopped: " + std::to_string(m_nSucceeded) + " passed, " +
         std::to_string(m_nFailed) + " failed");
    if (m_observer && m_observer->RecordsFailed()) return 1;
    return m_nFailed == 0 ? 0 : 1;
  }
  Info("Listening on port " + std::to_string(m_manager->ListeningPort()) + ", " +
       std::to_string(m_setup.slots) + " slot(s); the run starts when " +
       std::to_string(m_setup.startAt) + " device(s) are connected");
  if (m_setup.maxWaitS > 0) {
    m_loop.PostDelayed(kWaitExpiredMessage, 0, 0, static_cast<unsigned>(m_setup.maxWaitS) * 1000u);
  }
  m_loop.Run();
  m_handler.reset();
  if (!m_bCompleted) return 1;
  char took[64];
  std::snprintf(took, sizeof took, "Run time from start to completion: %.3f s",
                static_cast<double>(m_nCompletedMs - m_panels.RunStartMs()) / 1000.0);
  Info(took);
  if (m_observer && m_observer->RecordsFailed()) return 1;
  return m_nFailed == 0 && m_nSucceeded > 0 ? 0 : 1;
}

void CliStation::Info(const std::string& text) {
  StatusReport report;  // socket -1: a station line
  platform::CopyUtf8Chars(text, kStatusTextChars, report.text, sizeof report.text);
  AppendLogLine(FormatLogLine(report, 0));
}

platform::LRESULT CliStation::Handle(unsigned msg, platform::WPARAM wParam,
                                     platform::LPARAM lParam) {
  switch (msg) {
    case UM_SOCKET_EVENT: {
      const int socket = static_cast<int>(wParam);
      const platform::LPARAM event = lParam & 0xFFFF;
      if (event == platform::SocketNotifier::kAcceptEvent) m_manager->OnAccept(socket, lParam);
      if (event == platform::SocketNotifier::kCloseEvent) m_manager->OnClose(socket, lParam);
      return 0;
    }
    case UM_START_REQUEST:
      if (!m_setup.lineMode) CheckAutoStart();
      return 0;
    case UM_LINE_DEVICE_ENDED:
      LineDeviceEnded(static_cast<int>(wParam));
      return 0;
    case kStopMessage:
      OnStopRequest();
      return 0;
    case kWaitExpiredMessage:
      if (!m_bStarted) {
        Info("Waited " + std::to_string(m_setup.maxWaitS) + " s: starting with " +
             std::to_string(m_manager->ConnectedCount()) + " device(s)");
        Start();
      }
      return 0;
    case kRefreshMessage:
      PollObserver();
      m_view.Refresh(m_panels);
      if (!m_bCompleted) m_loop.PostDelayed(kRefreshMessage, 0, 0, kRefreshMs);
      return 0;
    default:
      if (m_handler && wParam != 0) {
        auto& report = *reinterpret_cast<StatusReport*>(wParam);
        // Progress comes on its worker without the window lock.
        if (msg == UM_DOWNLOAD_PROGRESS) {
          m_handler->HandleProgress(report, lParam);
        } else {
          m_handler->Handle(msg, report, platform::TickMs());
        }
      }
      return 0;
  }
}

void CliStation::CheckAutoStart() {
  if (!m_bStarted && m_manager->ConnectedCount() == m_setup.startAt) Start();
}

void CliStation::PollObserver() {
  if (m_observer) Tell(m_observer->Poll(platform::TickMs()));
}

void CliStation::Tell(const observer::ObserverLines& lines) {
  for (const std::string& note : lines.notes) Info(note);
  for (const std::string& line : lines.failures) {
    Info(line);  // the log line may be cut; standard error has it whole
    std::fprintf(stderr, "netkivo3-cli: %s\n", line.c_str());
  }
}

void CliStation::Start() {
  m_bStarted = true;
  std::string error;
  if (m_observer && !m_observer->BeginRun(m_setup.choices, &error)) {
    Info("Records of this run cannot name its files: " + error);
  }
  // A line's records span the time it is armed, like one long run.
  if (m_setup.lineMode) {
    // Start runs once per process, so neither call meets a run in progress.
    (void)m_handler->ArmLine(BuildDownloadSettings(m_setup.choices), platform::TickMs());
  } else {
    (void)m_handler->StartRun(BuildDownloadSettings(m_setup.choices), platform::TickMs());
  }
  m_loop.PostDelayed(kRefreshMessage, 0, 0, kRefreshMs);
}

void CliStation::LineDeviceEnded(int slot) {
  (void)m_handler->LineDeviceEnded(slot);  // -1: a late message, nothing to reap
  if (m_nStopRequests > 0 && m_manager->LineSessions() == 0) FinishLine();
}

void CliStation::OnStopRequest() {
  if (m_bCompleted) return;
  ++m_nStopRequests;
  if (m_nStopRequests == 1) {
    m_manager->StopLine();
    Info("Stopping: no new device starts; waiting for " +
         std::to_string(m_manager->LineSessions()) +
         " running device(s) (Ctrl+C again aborts them)");
  } else {
    Info("Aborting " + std::to_string(m_manager->LineSessions()) + " running device(s)");
    m_manager->AbortLine();
  }
  if (m_manager->LineSessions() == 0) FinishLine();
}

void CliStation::FinishLine() {
  OnRunCompleted(m_handler->LinePassed(), m_handler->LineFailed());
}

void CliStation::AppendLogLine(const std::string& line) { m_view.PrintLine(line); }

void CliStation::ScheduleStartCheck() {
  m_loop.PostDelayed(UM_START_REQUEST, 0, 0, kStartCheckDelayMs);
}

void CliStation::OnRunCompleted(int succeeded, int failed) {
  // The completion is told only once the run's records are durable.
  if (m_observer) {
    PollObserver();
    Tell(m_observer->EndRun(succeeded, failed));
  }
  m_nSucceeded = succeeded;
  m_nFailed = failed;
  m_bCompleted = true;
  m_nCompletedMs = platform::TickMs();
  m_view.Refresh(m_panels);
  m_loop.Quit();
}

void CliStation::OnReport(unsigned msg, const StatusReport& report, int slot) {
  // A session reports one verdict per device; socket -1 is the end of the run.
  if (msg == UM_DOWNLOAD_FAIL || (msg == UM_DOWNLOAD_PASS && report.socket != -1)) {
    m_view.PrintVerdict(slot, report.deviceId, msg == UM_DOWNLOAD_PASS, report.text);
  }
  if (m_observer) m_observer->OnReport(msg, report, slot);
  for (auto& hook : m_hooks) hook->OnReport(msg, report, slot);
}

}  // namespace kivo::cli
