/*
 * Moves each slot through idle, open and closed phases as reports arrive. On an idle slot, the
 * first run report opens a record row, and a pass or fail closes it. A removal after closing
 * returns the slot to idle, so line mode can open another row. Workers store progress bytes in a
 * per-slot atomic, and Poll turns them into throttled listener events on the owner thread. Reports
 * count only after BeginRun. EndRun closes open rows as interrupted, flushes the writer and
 * gathers failure lines, which also latch RecordsFailed.
 */
#include "app/observer/RunObserver.h"

#include <cstring>

#include "app/LogFormat.h"
#include "app/observer/RunFiles.h"
#include "session/WindowMessages.h"

namespace kivo::observer {
namespace {

constexpr const char* kModelPrefix = "MODEL NAME : ";
constexpr const char* kSerialPrefix = "SERIAL : ";
// Poll sends progress as soon as the tenth changes, or otherwise once this much time has passed.
constexpr std::uint64_t kProgressEventMs = 250;  // at most four a second per device

// On a match, the value is the rest of the text after the prefix.
bool TakeAfter(const char* text, const char* prefix, std::string* value) {
  const std::size_t n = std::strlen(prefix);
  if (std::strncmp(text, prefix, n) != 0) return false;
  *value = text + n;
  return true;
}

}  // namespace

struct RunObserver::Slot {
  enum class Phase { kIdle, kOpen, kClosed };
  Phase phase = Phase::kIdle;
  bool connected = false;
  int deviceId = 0;
  std::string peer;
  records::DeviceRecord record;
  StepTracker steps;
  std::atomic<std::uint64_t> bytesSent{0};  // the one field a worker writes
  std::uint64_t shownBytes = 0;             // owner thread: last progress told
  // Starts at -1 so the first progress of a row never matches the shown tenth.
  int shownTenth = -1;
  std::uint64_t shownAtMs = 0;
  int rows = 0;  // rows opened in this slot during the run (line mode: one per device)
};

RunObserver::RunObserver(int slots, StationIdentity identity, records::RecordWriter* writer,
                         records::DigestCache* digests)
    : m_identity(std::move(identity)), m_writer(writer), m_digests(digests) {
  // Slots are created only here and the vector never resizes, so a worker's index stays valid.
  for (int i = 0; i < slots; ++i) m_slots.push_back(std::make_unique<Slot>());
}

RunObserver::~RunObserver() = default;

void RunObserver::StationStarted(int port) {
  if (m_listener) m_listener->OnStationStarted(m_identity, static_cast<int>(m_slots.size()), port);
}

bool RunObserver::PrepareFiles(const RunChoices& choices, std::string* error) {
  // Without a digest cache, m_files is left as it is and preparation succeeds.
  if (!m_digests) return true;
  return DescribeRunFiles(choices, *m_digests, &m_files, error);
}

bool RunObserver::BeginRun(const RunChoices& choices, std::string* error) {
  m_options = OptionsOf(choices);
  m_bDeviceInfo = choices.deviceInfo;
  // The run id is the first 19 characters of the formatted UTC time, a dash, and RandomHex(4).
  m_runId = records::FormatUtcMs(records::NowUtcMs()).substr(0, 19) + "-" + records::RandomHex(4);
  // connected, peer and deviceId are kept across runs, so devices already plugged in still count.
  for (auto& s : m_slots) {
    s->phase = Slot::Phase::kIdle;
    s->rows = 0;
    s->bytesSent.store(0, std::memory_order_relaxed);
    s->shownBytes = 0;
    s->shownTenth = -1;
  }
  m_bRunning = true;
  // m_bRunning is already true, so reports are recorded even when a digest fails. m_files then
  // holds whatever DescribeRunFiles pushed before it stopped.
  const bool ok = PrepareFiles(choices, error);  // on failure the run is recorded all the same
  if (m_listener) {
    int devices = 0;
    // The device count is the slots connected when the run starts, not the number of slots.
    for (const auto& s : m_slots) devices += s->connected ? 1 : 0;
    m_listener->OnRunStarted(m_runId, devices);
  }
  return ok;
}

void RunObserver::OpenRow(Slot& s, int slot, const StatusReport& report) {
  records::DeviceRecord& r = s.record;
  // The record is fully reset so nothing from the slot's previous device carries over.
  r = records::DeviceRecord{};
  r.recordId = records::RandomHex(16);
  // A record is one per station, run and slot. In line mode a slot serves device
  // after device within one run: each later one is told apart by its number in the
  // slot ("RUN-2", "RUN-3", ...), so that every device keeps a record of its own.
  ++s.rows;
  // For example, the third device in a slot gets the run id followed by "-3", while the first
  // keeps the plain id.
  r.runId = s.rows == 1 ? m_runId : m_runId + "-" + std::to_string(s.rows);
  r.station = m_identity.station;
  r.version = m_identity.version;
  r.slot = slot;
  // A report with a negative device id falls back to the id from the slot's connect report.
  r.deviceId = report.deviceId >= 0 ? report.deviceId : s.deviceId;
  r.peer = s.peer;
  r.startedMs = records::NowUtcMs();
  r.options = m_options;
  r.files = m_files;
  r.operatorName = m_identity.operatorName;
  r.workOrder = m_identity.workOrder;
  // Each row gets a fresh tracker, set up for a run that only reads device information when that
  // was chosen.
  s.steps = StepTracker(m_bDeviceInfo);
  s.phase = Slot::Phase::kOpen;
  if (m_writer) m_writer->Open(r);
  if (m_listener) m_listener->OnDeviceStarted(r);
}

void RunObserver::CloseRow(Slot& s, records::Verdict verdict) {
  records::DeviceRecord& r = s.record;
  r.verdict = verdict;
  // Interrupted rows are written with endedMs 0.
  r.endedMs = verdict == records::Verdict::kInterrupted ? 0 : records::NowUtcMs();
  r.bytesSent = s.bytesSent.load(std::memory_order_relaxed);
  if (verdict == records::Verdict::kFail) r.failedStep = s.steps.Step();
  if (verdict == records::Verdict::kInterrupted) r.failText = records::kInterruptedText;
  s.phase = Slot::Phase::kClosed;
  if (m_writer) m_writer->Close(r);
  if (m_listener) m_listener->OnVerdict(r);
}

void RunObserver::OnReport(unsigned msg, const StatusReport& report, int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= m_slots.size()) return;
  Slot& s = *m_slots[static_cast<std::size_t>(slot)];
  // Handled before any check of m_bRunning or phase, because on a worker thread this path may only
  // store into the atomic.
  if (msg == UM_DOWNLOAD_PROGRESS) {  // a worker, in place: a number, nothing more
    s.bytesSent.store(ReportCount(report), std::memory_order_relaxed);
    return;
  }
  if (msg == UM_SLOT_STATE) {
    // Connections and removals are followed whether or not a run is going.
    if (report.value1 == kSlotConnected) {
      s.peer = report.text;
      s.deviceId = report.deviceId;
      s.connected = true;
      if (m_listener) m_listener->OnConnected(slot, report.deviceId, s.peer);
    } else if (report.value1 == kSlotRemoved) {
      s.connected = false;
      if (m_listener) m_listener->OnGone(slot, s.deviceId);
      // In line mode a slot is freed while the run goes on: the next device in it
      // opens a row of its own.
      if (s.phase == Slot::Phase::kClosed) {
        s.phase = Slot::Phase::kIdle;
        // The progress counters are cleared so the next device's progress starts from zero.
        s.bytesSent.store(0, std::memory_order_relaxed);
        s.shownBytes = 0;
        s.shownTenth = -1;
      }
    }
    return;
  }
  // Reports without a socket, before BeginRun, or after this slot's verdict are ignored until a
  // removal frees the slot.
  if (!m_bRunning || report.socket == -1 || s.phase == Slot::Phase::kClosed) return;
  if (s.phase == Slot::Phase::kIdle) OpenRow(s, slot, report);
  records::DeviceRecord& r = s.record;
  // Follow runs before CloseRow, so a failure records the step the tracker holds after this very
  // report.
  s.steps.Follow(msg, report);
  switch (msg) {
    case UM_DOWNLOAD_START:
      r.totalBytes = ReportCount(report);
      break;
    case UM_LOG:
      // A log line fills in the model or, failing that, the serial; any other line changes
      // nothing.
      if (!TakeAfter(report.text, kModelPrefix, &r.model)) {
        TakeAfter(report.text, kSerialPrefix, &r.serial);
      }
      break;
    case UM_DOWNLOAD_PASS:
      CloseRow(s, records::Verdict::kPass);
      break;
    case UM_DOWNLOAD_FAIL:
      r.failText = report.text;
      r.failValues = {report.value1, report.value2};
      CloseRow(s, records::Verdict::kFail);
      break;
    default:
      break;
  }
}

void RunObserver::Collect(ObserverLines* lines) {
  if (m_writer) {
    for (std::string& line : m_writer->TakeFailures()) {
      lines->failures.push_back("Record not written: " + line);
    }
  }
  // The flag is latched: once any failure line appears, RecordsFailed stays true for the station's
  // life.
  if (!lines->failures.empty()) m_bFailed = true;
  if (!m_forwarder) return;
  for (std::string& note : m_forwarder->TakeNotes()) lines->notes.push_back(std::move(note));
  // While the server is out of reach, every change of the count is told.
  const std::int64_t waiting = m_forwarder->Waiting();
  // For example, 5 waiting is told once, and nothing more is said while it stays at 5; 6 is told
  // again. Once the server is reached the shown count resets to 0, so a later outage reports its
  // count afresh.
  if (!m_forwarder->Reaching() && waiting > 0 && waiting != m_nShownWaiting) {
    lines->notes.push_back(std::to_string(waiting) +
                           " record(s) waiting for the factory database");
    m_nShownWaiting = waiting;
  } else if (m_forwarder->Reaching()) {
    m_nShownWaiting = 0;
  }
}

ObserverLines RunObserver::Poll(std::uint64_t nowMs) {
  if (m_listener && m_bRunning) {
    for (auto& slot : m_slots) {
      Slot& s = *slot;
      // Only open rows are considered; a closed row already holds its final byte count.
      if (s.phase != Slot::Phase::kOpen) continue;
      const std::uint64_t bytes = s.bytesSent.load(std::memory_order_relaxed);
      if (bytes == s.shownBytes) continue;
      const std::uint64_t total = s.record.totalBytes;
      const int tenth = total ? static_cast<int>(bytes * 10 / total) : 0;
      // Example with a total of 1000 and a shown tenth of 3: 390 bytes is still tenth 3 and is
      // sent only after 250 ms. 410 bytes is tenth 4 and is sent at once.
      if (tenth == s.shownTenth && nowMs - s.shownAtMs < kProgressEventMs) continue;
      s.shownBytes = bytes;
      s.shownTenth = tenth;
      s.shownAtMs = nowMs;
      m_listener->OnProgress(s.record, bytes);
    }
  }
  ObserverLines lines;
  Collect(&lines);
  return lines;
}

ObserverLines RunObserver::EndRun(int passed, int failed) {
  for (auto& s : m_slots) {
    // Rows are closed before m_bRunning drops, so each one still reaches the writer and the
    // listener as interrupted.
    if (s->phase == Slot::Phase::kOpen) CloseRow(*s, records::Verdict::kInterrupted);
  }
  m_bRunning = false;
  ObserverLines lines;
  if (m_writer) {
    // Flush's failures come first, then Collect adds any failures and notes taken since.
    for (std::string& line : m_writer->Flush()) {
      lines.failures.push_back("Record not written: " + line);
    }
  }
  Collect(&lines);
  // Run completion is told only after the records have been flushed.
  if (m_listener) m_listener->OnRunCompleted(m_runId, passed, failed);
  return lines;
}

}  // namespace kivo::observer
