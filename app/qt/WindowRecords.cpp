/*
 * Connects the station records to the window. Open opens the records from the ini file, makes this
 * object their listener and starts a timer that polls the observer every kPollMs. Each poll, and
 * the end of each run, returns notes and failures that Tell sends to the window as log lines. The
 * listener callbacks only forward: OnVerdict to the verdict sink, and every callback to the
 * optional event listener. m_bOpen gates the calls into the records, so nothing reaches them
 * before Open succeeded.
 */
#include "app/qt/WindowRecords.h"

#include <QTimer>

#include "app/qt/WindowReports.h"
#include "platform/Clock.h"

namespace kivo::gui {

// The timer's lambda captures this, and the destructor deletes the timer so the lambda cannot run
// after this object is gone.
WindowRecords::WindowRecords(platform::Window& window, QObject* timerParent,
                             VerdictSink onVerdict)
    : m_window(window), m_timer(new QTimer(timerParent)), m_onVerdict(std::move(onVerdict)) {
  QObject::connect(m_timer, &QTimer::timeout, [this] { Poll(); });
}

WindowRecords::~WindowRecords() { delete m_timer; }

bool WindowRecords::Open(const IniConfig& ini, int slotCount, std::string* error) {
  if (!m_records.Open(observer::ResultsFromIni(ini), slotCount, error)) return false;
  m_bOpen = true;
  m_records.Observer().SetListener(this);
  // Where the records go is shown on the Results tab; the log starts empty.
  if (m_records.Enabled()) {
    // Logged only when the records are enabled and the count is above zero.
    if (m_records.Interrupted() > 0) {
      SendLogLine(m_window, std::to_string(m_records.Interrupted()) +
                                " record(s) of a run that never ended closed as INTERRUPTED");
    }
  }
  m_timer->start(kPollMs);
  return true;
}

void WindowRecords::BeginRun(const RunChoices& choices) {
  if (!m_bOpen) return;
  std::string error;
  // A failed BeginRun is only logged; the run still counts as running, so EndRun still closes it.
  if (!m_records.Observer().BeginRun(choices, &error)) {
    SendLogLine(m_window, "Records of this run cannot name its files: " + error);
  }
  m_bRunning = true;
}

void WindowRecords::EndRun(int passed, int failed) {
  // Only the first EndRun after a BeginRun acts. The final Poll sends the lines still pending
  // before the observer ends the run.
  if (!m_bOpen || !m_bRunning) return;
  m_bRunning = false;
  Poll();
  Tell(m_records.Observer().EndRun(passed, failed));
}

void WindowRecords::SetEvents(events::EventSink* sink) {
  // A new sink replaces the previous listener; null removes it, and the forwarding callbacks then
  // do nothing.
  m_events = sink != nullptr ? std::make_unique<observer::EventListener>(*sink) : nullptr;
}

void WindowRecords::StationStarted(int port) {
  if (m_bOpen) m_records.Observer().StationStarted(port);
}

void WindowRecords::OnStationStarted(const observer::StationIdentity& identity, int slotCount,
                                     int port) {
  if (m_events) m_events->OnStationStarted(identity, slotCount, port);
}

void WindowRecords::OnConnected(int slot, int deviceId, const std::string& peer) {
  if (m_events) m_events->OnConnected(slot, deviceId, peer);
}

void WindowRecords::OnGone(int slot, int deviceId) {
  if (m_events) m_events->OnGone(slot, deviceId);
}

void WindowRecords::OnRunStarted(const std::string& runId, int devices) {
  if (m_events) m_events->OnRunStarted(runId, devices);
}

void WindowRecords::OnDeviceStarted(const records::DeviceRecord& record) {
  if (m_events) m_events->OnDeviceStarted(record);
}

void WindowRecords::OnProgress(const records::DeviceRecord& record, std::uint64_t bytesSent) {
  if (m_events) m_events->OnProgress(record, bytesSent);
}

void WindowRecords::OnVerdict(const records::DeviceRecord& record) {
  if (m_onVerdict) m_onVerdict(record);
  if (m_events) m_events->OnVerdict(record);
}

void WindowRecords::OnRunCompleted(const std::string& runId, int passed, int failed) {
  if (m_events) m_events->OnRunCompleted(runId, passed, failed);
}

void WindowRecords::Poll() {
  if (m_bOpen) Tell(m_records.Observer().Poll(platform::TickMs()));
}

void WindowRecords::Tell(const observer::ObserverLines& lines) {
  // Within one batch, notes are logged before failures.
  for (const std::string& note : lines.notes) SendLogLine(m_window, note);
  for (const std::string& line : lines.failures) SendLogLine(m_window, line);
}

}  // namespace kivo::gui
