// The thread that copies a station's closed records from its SQLite file (the
// journal) to the factory's PostgreSQL database, in the order they were closed.
// A record is marked as forwarded in the journal only after the server took it;
// the server's insert is idempotent, so a crash between the two sends it again
// without doubling it. While the server cannot be reached the records wait in the
// journal and the thread tries again, after half a second at first, then at most
// every kMaxRetryMs.
//
// Wake, Waiting, TakeNotes and Drain may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ThreadSafety.h"
#include "records/PgStore.h"
#include "records/SqliteStore.h"

namespace kivo::records {

class PgForwarder {
 public:
  static constexpr int kConnectTimeoutS = 5;
  static constexpr int kMaxRetryMs = 2000;
  static constexpr int kBatch = 200;

  // journalPath: the station's SQLite file (already created by the station).
  PgForwarder(std::string journalPath, std::string url);
  ~PgForwarder();
  PgForwarder(const PgForwarder&) = delete;
  PgForwarder& operator=(const PgForwarder&) = delete;

  // A record was closed in the journal: look now instead of at the next retry.
  void Wake();
  // Records in the journal not yet in the factory database (as last counted).
  std::int64_t Waiting() const { return m_waiting.load(); }
  // The last attempt reached the server.
  bool Reaching() const { return m_reaching.load(); }
  // Lines for the log: the connection lost or back, each change told once. Never
  // holds a password.
  std::vector<std::string> TakeNotes();
  // Waits until nothing waits, or until timeout; true when nothing waits.
  [[nodiscard]] bool Drain(std::chrono::milliseconds timeout);

 private:
  void Run();
  [[nodiscard]] bool ForwardSome();  // false: the server is not usable now
  void Note(const std::string& line);
  void Count();

  const std::string m_journalPath;
  const std::string m_url;
  SqliteStore m_journal;  // forwarder thread only
  PgStore m_server;       // forwarder thread only
  bool m_bReported = false;  // forwarder thread only: the loss was told
  std::atomic<std::int64_t> m_waiting{-1};
  std::atomic<bool> m_reaching{false};
  platform::Mutex m_lock;
  platform::CondVar m_wake;
  platform::CondVar m_progress;
  bool m_bWoken GUARDED_BY(m_lock) = false;
  // Drain's tickets: a count answers every ticket asked for before it began.
  std::uint64_t m_nAsked GUARDED_BY(m_lock) = 0;
  std::uint64_t m_nAnswered GUARDED_BY(m_lock) = 0;
  bool m_bStop GUARDED_BY(m_lock) = false;
  std::vector<std::string> m_notes GUARDED_BY(m_lock);
  std::thread m_thread;                // last: starts after the members above
};

}  // namespace kivo::records
