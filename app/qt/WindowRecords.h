// The window's device records, the same as the console's: opens them from the ini
// file's [Results] keys, feeds the run observer the reports (WindowReports does, from
// the report handlers), polls it for the log and closes each run's records when the
// run or the line ends. Each verdict is handed on to the Results tab, and the run's
// events to the web view when it has one.
//
// GUI thread only, except that the observer takes progress reports in place on the
// workers (see RunObserver).
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "app/IniConfig.h"
#include "app/RunChoices.h"
#include "app/observer/EventListener.h"
#include "app/observer/StationRecords.h"
#include "platform/Window.h"

class QTimer;

namespace kivo::gui {

class WindowRecords : public observer::RunListener {
 public:
  using VerdictSink = std::function<void(const records::DeviceRecord&)>;
  // Log lines go to window; timerParent owns the poll timer.
  WindowRecords(platform::Window& window, QObject* timerParent, VerdictSink onVerdict);
  ~WindowRecords() override;
  WindowRecords(const WindowRecords&) = delete;
  WindowRecords& operator=(const WindowRecords&) = delete;

  // False with a message when the database cannot be opened or written; the
  // station then must not take devices (the console ends with 2 there).
  bool Open(const IniConfig& ini, int slotCount, std::string* error);
  // The observer, null until Open succeeded.
  observer::RunObserver* Observer() { return m_bOpen ? &m_records.Observer() : nullptr; }
  bool Enabled() const { return m_bOpen && m_records.Enabled(); }
  const std::string& Path() const { return m_records.Path(); }
  std::string FactoryDatabase() const { return m_records.FactoryDatabase(); }

  void BeginRun(const RunChoices& choices);
  // Waits until the run's records are durable, as the console does before it tells
  // the run's end.
  void EndRun(int passed, int failed);

  // The run's events also go to sink from here on (the web view's feed; null: none).
  // The sink must outlive the records.
  void SetEvents(events::EventSink* sink);
  // The station listens on port: told to the events.
  void StationStarted(int port);
  const observer::StationRecords& Station() const { return m_records; }

  void OnStationStarted(const observer::StationIdentity& identity, int slotCount,
                        int port) override;
  void OnConnected(int slot, int deviceId, const std::string& peer) override;
  void OnGone(int slot, int deviceId) override;
  void OnRunStarted(const std::string& runId, int devices) override;
  void OnDeviceStarted(const records::DeviceRecord& record) override;
  void OnProgress(const records::DeviceRecord& record, std::uint64_t bytesSent) override;
  void OnVerdict(const records::DeviceRecord& record) override;
  void OnRunCompleted(const std::string& runId, int passed, int failed) override;

  static constexpr int kPollMs = 250;

 private:
  void Poll();
  void Tell(const observer::ObserverLines& lines);

  platform::Window& m_window;
  QTimer* m_timer;
  VerdictSink m_onVerdict;
  std::unique_ptr<observer::EventListener> m_events;  // null: no event sink
  observer::StationRecords m_records;
  bool m_bOpen = false;
  bool m_bRunning = false;
};

}  // namespace kivo::gui
