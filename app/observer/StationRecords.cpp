/*
 * Turns the [Results] settings into the station's record machinery. It sets up a local SQLite
 * journal, a digest cache and record writer on that journal, and, for a PostgreSQL URL, a
 * forwarder that the writer wakes. The run observer is built in every case, with a null writer and
 * cache when records are off. Finish gives the forwarder a bounded time to empty its queue and
 * tells the operator what still waits.
 */
#include "app/observer/StationRecords.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace kivo::observer {
namespace {

std::string HostName() {
  char name[256] = {};
  // Passing one less than the buffer size keeps a terminating zero even if the name is cut short.
  // A failed call or an empty name falls back to "station".
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "station";
  return name;
}

}  // namespace

ResultsSettings ResultsFromIni(const IniConfig& ini) {
  ResultsSettings s;
  s.database = ini.resultsDatabase;
  s.identity.station = ini.resultsStation.empty() ? HostName() : ini.resultsStation;
  s.identity.version = KIVO_VERSION;
  s.identity.operatorName = ini.resultsOperator;
  s.identity.workOrder = ini.resultsWorkOrder;
  return s;
}

std::string DefaultResultsPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // XDG_STATE_HOME counts only when it is an absolute path; otherwise the path is built under
  // HOME's .local/state.
  if (state && *state == '/') return std::string(state) + "/netkivo3/results.db";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/state/netkivo3/results.db";
  return {};
}

bool IsPostgresUrl(const std::string& text) {
  // rfind at position 0 serves as a prefix test.
  return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

std::string JournalPath(const ResultsSettings& settings) {
  if (settings.database == kResultsOff) return {};
  // An empty setting and a PostgreSQL URL both use the default local journal path, which the
  // forwarder reads from.
  if (settings.database.empty() || IsPostgresUrl(settings.database)) return DefaultResultsPath();
  return settings.database;
}

bool StationRecords::Open(const ResultsSettings& settings, int slots, std::string* error) {
  // With records off, the writer, digest cache and forwarder all stay null, and the observer runs
  // without records.
  if (settings.database != kResultsOff) {
    m_path = JournalPath(settings);
    if (m_path.empty()) {
      *error = "results database: neither XDG_STATE_HOME nor HOME is set; name a file in "
               "[Results] Database or turn records off with Database=off";
      return false;
    }
    auto store = std::make_unique<records::SqliteStore>();
    if (!store->Open(m_path, records::SqliteStore::Mode::kStation, error)) return false;
    m_nInterrupted = store->InterruptedAtOpen();
    m_digests = std::make_unique<records::DigestCache>(m_path);
    std::function<void()> wake;
    if (IsPostgresUrl(settings.database)) {
      m_url = settings.database;
      m_forwarder = std::make_unique<records::PgForwarder>(m_path, m_url);
      // The lambda holds a raw pointer, so the forwarder must stay alive for as long as the writer
      // can call wake.
      wake = [forwarder = m_forwarder.get()] { forwarder->Wake(); };
    }
    m_writer = std::make_unique<records::RecordWriter>(std::move(store), std::move(wake));
  }
  m_observer = std::make_unique<RunObserver>(slots, settings.identity, m_writer.get(),
                                             m_digests.get());
  m_observer->SetForwarder(m_forwarder.get());
  return true;
}

std::string StationRecords::FactoryDatabase() const {
  // Only a redacted form of the URL is ever returned.
  return m_url.empty() ? std::string() : records::RedactedUrl(m_url);
}

void StationRecords::Finish(std::chrono::milliseconds timeout,
                            const std::function<void(const std::string&)>& tell) {
  if (!m_forwarder) return;
  constexpr std::chrono::milliseconds kFirstLook{1000};
  // The first drain waits at most one second, or the whole timeout if that is shorter. Only if it
  // fails is the waiting count told and the rest of the timeout spent. For example, 5000 ms splits
  // into 1000 and 4000, while 600 ms gives 600 and then 0.
  bool drained = m_forwarder->Drain(std::min(kFirstLook, timeout));
  if (!drained) {
    tell(std::to_string(m_forwarder->Waiting()) +
         " record(s) waiting for the factory database");
    drained = m_forwarder->Drain(timeout - std::min(kFirstLook, timeout));
  }
  // The forwarder's notes are told after both drains and before the final waiting count.
  for (const std::string& note : m_forwarder->TakeNotes()) tell(note);
  if (!drained) {
    tell(std::to_string(m_forwarder->Waiting()) +
         " record(s) wait for the factory database; they go when the station runs again");
  }
}

}  // namespace kivo::observer
