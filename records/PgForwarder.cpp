/*
 * Runs one background thread that copies unforwarded records from the SQLite journal to PostgreSQL
 * in batches of kBatch. Each record is marked forwarded only after its insert succeeds. Other
 * threads reach the thread through m_lock: Wake, Drain and the destructor set flags and signal
 * m_wake. Drain then waits on m_progress until Count has recounted the journal and answered its
 * ticket. Status lines for the log gather in m_notes until TakeNotes empties them.
 */
#include "records/PgForwarder.h"

#include <algorithm>
#include <utility>

namespace kivo::records {

PgForwarder::PgForwarder(std::string journalPath, std::string url)
    : m_journalPath(std::move(journalPath)), m_url(std::move(url)), m_thread([this] { Run(); }) {}

PgForwarder::~PgForwarder() {
  {
    platform::MutexLock hold(m_lock);
    // m_bStop is set under the lock so that Run's wait loop cannot miss it. join then waits for
    // any ForwardSome in progress, which can include a connection attempt of up to
    // kConnectTimeoutS.
    m_bStop = true;
  }
  m_wake.NotifyOne();
  m_thread.join();
}

void PgForwarder::Wake() {
  {
    platform::MutexLock hold(m_lock);
    m_bWoken = true;
  }
  m_wake.NotifyOne();
}

std::vector<std::string> PgForwarder::TakeNotes() {
  platform::MutexLock hold(m_lock);
  // The list is swapped for an empty one, so each note is handed out once.
  return std::exchange(m_notes, {});
}

void PgForwarder::Note(const std::string& line) {
  platform::MutexLock hold(m_lock);
  m_notes.push_back(line);
}

bool PgForwarder::Drain(std::chrono::milliseconds timeout) {
  platform::MutexLock hold(m_lock);
  // Only a count that began after this call knows the records closed before it.
  const std::uint64_t ticket = ++m_nAsked;
  m_bWoken = true;
  m_wake.NotifyOne();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (m_nAnswered < ticket || m_waiting.load() != 0) {
    // On timeout the condition is checked once more and its result returned.
    if (!m_progress.WaitUntil(hold, deadline)) {
      return m_nAnswered >= ticket && m_waiting.load() == 0;
    }
  }
  return true;
}

void PgForwarder::Count() {
  std::uint64_t asked;
  {
    platform::MutexLock hold(m_lock);
    // asked is read before counting, so m_nAnswered only ever covers tickets issued before the
    // count began.
    asked = m_nAsked;
  }
  std::string ignored;
  const std::int64_t waiting = m_journal.CountUnforwarded(&ignored);
  {
    platform::MutexLock hold(m_lock);
    m_waiting = waiting;
    m_nAnswered = asked;
  }
  // Drain waiters are notified only after m_waiting and m_nAnswered are both updated under the
  // lock.
  m_progress.NotifyAll();
}

bool PgForwarder::ForwardSome() {
  std::string error;
  if (!m_server.IsOpen() && !m_server.Open(m_url, kConnectTimeoutS, &error)) {
    // m_bReported makes the loss produce one note, however many retries follow.
    if (!m_bReported) Note(error + "; the records wait in the station's file");
    m_bReported = true;
    Count();
    return false;
  }
  // A "reached again" note follows only a reported loss, and it uses the redacted URL so no
  // password reaches the log.
  if (m_bReported) Note("factory database " + RedactedUrl(m_url) + " reached again");
  m_bReported = false;
  for (;;) {
    std::vector<DeviceRecord> batch;
    if (!m_journal.Unforwarded(kBatch, &batch, &error)) {
      Note(error);
      return false;
    }
    for (const DeviceRecord& r : batch) {
      if (!m_server.Insert(r, &error)) {
        Note(error + "; the records wait in the station's file");
        m_bReported = true;
        Count();
        return false;
      }
      if (!m_journal.MarkForwarded(r.recordId, &error)) {
        Note(error);  // sent again later; the server keeps one copy
        Count();
        return false;
      }
    }
    Count();
    // A full batch means more may wait, so the loop continues. With 450 waiting it reads 200, 200,
    // then 50, and returns.
    if (static_cast<int>(batch.size()) < kBatch) return true;
  }
}

void PgForwarder::Run() {
  std::string error;
  // If the journal does not open, the thread ends at once, and Count never runs, so Waiting stays
  // -1.
  if (!m_journal.Open(m_journalPath, SqliteStore::Mode::kShared, &error)) {
    Note(error + ": no record goes to the factory database");
    return;
  }
  Count();
  int retryMs = 500;
  platform::MutexLock hold(m_lock);
  while (!m_bStop) {
    // The flag is cleared before the work, so a Wake during ForwardSome sets it again and triggers
    // another round.
    m_bWoken = false;
    hold.Unlock();
    const bool ok = ForwardSome();
    hold.Lock();
    m_reaching = ok;
    // Failures double the delay: 500, 1000, then 2000 ms, capped at kMaxRetryMs. Success resets
    // it, and the idle wait is kMaxRetryMs.
    retryMs = ok ? 500 : std::min(retryMs * 2, kMaxRetryMs);
    const auto wait = std::chrono::milliseconds(ok ? kMaxRetryMs : retryMs);
    // After a failure a record's wake-up does not hurry the next attempt (the server
    // is away), but a Drain does: it needs a fresh count.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The wait ends on stop, on a Wake after a success, on an unanswered Drain ticket, or at the
    // deadline.
    while (!m_bStop && !(ok && m_bWoken) && m_nAsked <= m_nAnswered) {
      if (!m_wake.WaitUntil(hold, deadline)) break;
    }
  }
}

}  // namespace kivo::records
