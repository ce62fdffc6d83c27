// The one observer of a station's runs, shared by both front ends: from the reports
// the window already handles it follows each device's start, progress, steps and
// verdict, and hands its record to the record writer (one row opened when the
// device starts, closed with its verdict). It never waits for a disk or socket while
// a run is in progress; EndRun waits until the run's records are durable.
//
// Threads: the front end's owner thread calls everything, except OnReport for the
// progress report, which a worker calls in place; that path only stores a number in
// the slot's own atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/RunChoices.h"
#include "app/observer/StepTracker.h"
#include "records/DeviceRecord.h"
#include "records/FileDigests.h"
#include "records/PgForwarder.h"
#include "records/RecordWriter.h"
#include "session/StatusReport.h"

namespace kivo::observer {

// Who and where: the fields every record of the station shares.
struct StationIdentity {
  std::string station;
  std::string version;
  std::string operatorName;
  std::string workOrder;
};

// What the observer tells others besides the records (the event stream). Called on
// the owner thread, except OnProgress (see RunObserver::Poll).
class RunListener {
 public:
  virtual ~RunListener() = default;
  virtual void OnStationStarted(const StationIdentity& identity, int slots, int port) = 0;
  virtual void OnConnected(int slot, int deviceId, const std::string& peer) = 0;
  virtual void OnGone(int slot, int deviceId) = 0;
  virtual void OnRunStarted(const std::string& runId, int devices) = 0;
  virtual void OnDeviceStarted(const records::DeviceRecord& record) = 0;
  virtual void OnProgress(const records::DeviceRecord& record, std::uint64_t bytesSent) = 0;
  virtual void OnVerdict(const records::DeviceRecord& record) = 0;
  virtual void OnRunCompleted(const std::string& runId, int passed, int failed) = 0;
};

// What the observer has to tell the log: failures of records (the run's exit code
// reports them too) and notes (the factory database lost, back, records waiting).
struct ObserverLines {
  std::vector<std::string> failures;
  std::vector<std::string> notes;
};

class RunObserver {
 public:
  // writer null: records are off. digests: the station's cache; may be null when
  // records are off (the records then carry no digests).
  RunObserver(int slots, StationIdentity identity, records::RecordWriter* writer,
              records::DigestCache* digests);
  ~RunObserver();

  void SetListener(RunListener* listener) { m_listener = listener; }
  // The forwarder to the factory database, whose state Poll tells (null: none).
  void SetForwarder(records::PgForwarder* forwarder) { m_forwarder = forwarder; }

  // The station listens on port.
  void StationStarted(int port);
  // Reads the chosen files' digests ahead of the first run; false (with error) when
  // one cannot be read.
  [[nodiscard]] bool PrepareFiles(const RunChoices& choices, std::string* error);
  // A run is about to start with these choices. False (with error) when a chosen
  // file could not be read for its digest; the run's records are kept all the same,
  // naming the files as they were last read.
  [[nodiscard]] bool BeginRun(const RunChoices& choices, std::string* error);
  // Every report after the window handled it; slot as the manager gave it.
  void OnReport(unsigned msg, const StatusReport& report, int slot);
  // Owner thread, a few times a second: progress to the listener; the record
  // writer's failures and the forwarder's notes as lines for the log (each once).
  ObserverLines Poll(std::uint64_t nowMs);
  // The run completed: rows still open are closed as INTERRUPTED, then waits until
  // every record of the run is durable. Returns what was not yet told.
  ObserverLines EndRun(int passed, int failed);
  // A record could not be written at some point of this station's life.
  bool RecordsFailed() const { return m_bFailed; }
  const std::string& RunId() const { return m_runId; }

 private:
  struct Slot;
  void OpenRow(Slot& s, int slot, const StatusReport& report);
  void CloseRow(Slot& s, records::Verdict verdict);
  void Collect(ObserverLines* lines);

  StationIdentity m_identity;
  records::RecordWriter* m_writer;
  records::DigestCache* m_digests;
  RunListener* m_listener = nullptr;
  records::PgForwarder* m_forwarder = nullptr;
  std::int64_t m_nShownWaiting = 0;
  std::vector<std::unique_ptr<Slot>> m_slots;  // fixed size: workers index it
  std::vector<records::RecordFile> m_files;
  records::RunOptions m_options;
  bool m_bDeviceInfo = false;
  bool m_bRunning = false;
  bool m_bFailed = false;
  std::string m_runId;
};

}  // namespace kivo::observer
