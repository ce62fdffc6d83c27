/*
 * Builds a device's session from its accepted socket and runs one of two fixed step tables against
 * it: the full download or, when the settings ask, the device-information sequence. The
 * constructor takes the device id from the peer address and looks for a one-click trailer in the
 * program's own executable, keeping that file open only in one-click mode. ApplySettings must run
 * after the constructor so the trailer's options can replace the window's. RunSteps stops at the
 * first failing step, closes the executable and socket, and makes sure a verdict is reported.
 */
#include "session/DownloadSession.h"

#include <cstdlib>

#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/SelfPath.h"
#include "platform/Socket.h"
#include "session/SocketDevice.h"
#include "session/WindowMessages.h"

namespace kivo {
namespace {

constexpr double kEngineVersion = 1.0;
constexpr unsigned kPauseBetweenStepsMs = 100;

using Step = bool (DownloadSession::*)();

struct NamedStep {
  Step step;
  const char* name;  // in the failure report of a step that gave none
};

constexpr NamedStep kDownloadSteps[] = {
    {&DownloadSession::FileAnalysis, "FileAnalysis"},
    {&DownloadSession::SetupConnection, "SetupConnection"},
    {&DownloadSession::Initialzation, "Initialzation"},
    {&DownloadSession::SetPIT, "SetPIT"},
    {&DownloadSession::GetPIT, "GetPIT"},
    {&DownloadSession::Download, "Download"},
    {&DownloadSession::EndConnection, "EndConnection"},
};

// Device-info runs skip file analysis and the partition and download steps, and only wrap
// GetDeviceInfo in connection setup and close.
constexpr NamedStep kDeviceInfoSteps[] = {
    {&DownloadSession::SetupConnection, "SetupConnection"},
    {&DownloadSession::Initialzation, "Initialzation"},
    {&DownloadSession::GetDeviceInfo, "GetDeviceInfo"},
    {&DownloadSession::EndConnection, "EndConnection"},
};

}  // namespace

std::int32_t DeviceIdFromAddress(const std::string& dotted) {
  std::size_t pos = 0;
  for (int dots = 0; dots < 3; ++dots) {
    pos = dotted.find('.', pos);
    if (pos == std::string::npos) return 0;
    ++pos;
  }
  std::string part = dotted.substr(pos, dotted.find('.', pos) - pos);
  // strtol gives 0 for a part that is not a number, such as "x" in "10.0.0.x".
  return static_cast<std::int32_t>(std::strtol(part.c_str(), nullptr, 10));
}

DownloadSession::DownloadSession(platform::Window* mainWnd, int socket, unsigned packetSize,
                                 int slot)
    : m_hMainWnd(mainWnd), m_socket(socket), m_nConfiguredPacketSize(packetSize), m_nSlot(slot) {
  m_strPeerAddress = platform::PeerAddressText(socket);
  m_nDeviceId = DeviceIdFromAddress(m_strPeerAddress);
  ReportStatus(UM_LOG, "Kivo engine v(ID:%.4f)..", 0, 0, kEngineVersion);

  m_szExePath = platform::ExecutablePath();
  // When the executable cannot be opened, only a message box is shown and the session stays in
  // normal mode.
  if (!m_exeFile.OpenRead(m_szExePath)) {
    platform::ShowMessageBox(m_szExePath);
    return;
  }
  if (ReadOneClickTrailer(m_exeFile, &m_trailer)) {
    ReportStatus(UM_LOG, "One Click Downloader Mode\n", 0, 0);
    m_bOneClick = true;
  } else {
    m_bOneClick = false;
    // Outside one-click mode the executable is not needed, so it is closed at once.
    m_exeFile.Close();
  }
}

DownloadSession::~DownloadSession() = default;

void DownloadSession::ApplySettings(const DownloadSettings& settings) {
  m_settings = settings;
  if (!m_bOneClick) return;
  // A one-click build carries its own options; the window's choices do not count.
  m_settings.RtnForSprint = 0;
  m_settings.FResetTime = 0;
  m_settings.NandErase = 0;
  m_settings.TFlash = 0;
  m_settings.RePartition = m_trailer.Word(OneClickTrailer::kRePartitionOffset);
  m_settings.AutoReboot = m_trailer.Word(OneClickTrailer::kAutoRebootOffset);
  m_settings.PhoneEFSClear = m_trailer.Word(OneClickTrailer::kEfsClearOffset);
  m_settings.PhoneBootUpdate = m_trailer.Word(OneClickTrailer::kBootUpdateOffset);
}

bool DownloadSession::RunSteps() {
  m_bWriteStartReported = false;
  const NamedStep* first = kDownloadSteps;
  const NamedStep* last = kDownloadSteps + std::size(kDownloadSteps);
  if (m_settings.DeviceInfo) {
    first = kDeviceInfoSteps;
    last = kDeviceInfoSteps + std::size(kDeviceInfoSteps);
  }
  const NamedStep* failed = nullptr;
  for (const NamedStep* step = first; step != last; ++step) {
    if (!(this->*step->step)()) {
      failed = step;
      break;
    }
    platform::SleepMs(kPauseBetweenStepsMs);
  }
  // In one-click mode the executable stays open through the steps because images are read from it.
  if (m_bOneClick) m_exeFile.Close();
  CloseSocket();
  // Every device ends with exactly one verdict: a step that failed without a report
  // gets one here, so that no device ends in silence.
  if (!HasVerdict()) {
    // A run in which every step succeeded without reporting a verdict is reported under the last
    // step's name, last[-1].
    ReportStatus(UM_DOWNLOAD_FAIL, "FAIL! (%s)", 0, 0, failed ? failed->name : last[-1].name);
  }
  // A PASS verdict is also required, so a run whose steps all succeeded but which reported a
  // failure returns false.
  return failed == nullptr && Passed();
}

void DownloadSession::CloseSocket() {
  if (m_pDevice) m_pDevice->Close();
}

}  // namespace kivo
