// Schema versions (PRAGMA user_version), each with its migration in kMigrations:
//   v1  records (one row per device per run, forwarded flag), file_digests
#include "records/SqliteStore.h"

#include <filesystem>

#include "records/RecordJson.h"

namespace kivo::records {
namespace {

// One schema step: sql is applied to a file whose user_version is below version, and user_version
// is then set to version.
struct Migration {
  int version;
  const char* sql;
};

// Kept in ascending version order, and Migrate applies each entry above the file's version in that
// order. Rows are unique by record_id and by station, run_id and slot. The partial indexes cover
// rows still open and closed rows not yet forwarded.
constexpr Migration kMigrations[] = {
    {1,
     "CREATE TABLE records ("
     " seq INTEGER PRIMARY KEY,"
     " record_id TEXT NOT NULL UNIQUE,"
     " run_id TEXT NOT NULL,"
     " station TEXT NOT NULL,"
     " version TEXT NOT NULL,"
     " slot INTEGER NOT NULL,"
     " device_id INTEGER NOT NULL,"
     " peer TEXT NOT NULL,"
     " started TEXT NOT NULL,"
     " ended TEXT,"
     " duration_ms INTEGER,"
     " verdict TEXT CHECK (verdict IN ('PASS', 'FAIL', 'INTERRUPTED')),"
     " fail_text TEXT,"
     " fail_value1 INTEGER NOT NULL DEFAULT 0,"
     " fail_value2 INTEGER NOT NULL DEFAULT 0,"
     " bytes_sent INTEGER NOT NULL DEFAULT 0,"
     " total_bytes INTEGER NOT NULL DEFAULT 0,"
     " re_partition INTEGER NOT NULL, nand_erase INTEGER NOT NULL,"
     " flash_lock INTEGER NOT NULL, t_flash INTEGER NOT NULL,"
     " reset_time INTEGER NOT NULL, auto_reboot INTEGER NOT NULL,"
     " efs_clear INTEGER NOT NULL, boot_update INTEGER NOT NULL,"
     " files TEXT NOT NULL,"
     " model TEXT, serial TEXT, failed_step TEXT, operator TEXT, work_order TEXT,"
     " forwarded INTEGER NOT NULL DEFAULT 0,"
     " UNIQUE (station, run_id, slot));"
     "CREATE INDEX records_started ON records (started);"
     "CREATE INDEX records_station_started ON records (station, started);"
     "CREATE INDEX records_open ON records (seq) WHERE verdict IS NULL;"
     "CREATE INDEX records_unforwarded ON records (seq)"
     " WHERE forwarded = 0 AND verdict IS NOT NULL;"
     "CREATE TABLE file_digests ("
     " path TEXT PRIMARY KEY, size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL,"
     " sha256 TEXT NOT NULL);"},
};
// The highest version listed; a file reporting a higher one is refused.
constexpr int kSchemaVersion = 1;

// The columns every query of whole records returns, in RowToRecord's order.
#define KIVO_RECORD_COLUMNS                                                             \
  "record_id, run_id, station, version, slot, device_id, peer, started, ended, verdict," \
  " fail_text, fail_value1, fail_value2, bytes_sent, total_bytes, re_partition,"        \
  " nand_erase, flash_lock, t_flash, reset_time, auto_reboot, efs_clear, boot_update,"  \
  " files, model, serial, failed_step, operator, work_order"

// Thirty parameters: the 29 shared columns, then duration_ms as ?30, so one column macro serves
// both this insert and every query.
constexpr const char* kInsertSql =
    "INSERT INTO records (" KIVO_RECORD_COLUMNS
    ", duration_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15,"
    " ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30)";
// Only a row without a verdict is updated, so a closed row keeps its first verdict; Close tells
// the cases apart by the change count.
constexpr const char* kCloseSql =
    "UPDATE records SET ended = ?2, duration_ms = ?3, verdict = ?4, fail_text = ?5,"
    " fail_value1 = ?6, fail_value2 = ?7, bytes_sent = ?8, total_bytes = ?9, model = ?10,"
    " serial = ?11, failed_step = ?12 WHERE record_id = ?1 AND verdict IS NULL";
// Closes every open row at once as INTERRUPTED, with ?1 as its text.
constexpr const char* kInterruptSql =
    "UPDATE records SET verdict = 'INTERRUPTED', fail_text = ?1 WHERE verdict IS NULL";
// An unbound parameter is NULL and disables its condition. With ?7 = 1 the first sort key is
// started ascending; otherwise the CASE is NULL for every row, and the order falls to started
// descending, then seq descending. A LIMIT of -1 means no limit in SQLite. started is compared as
// text.
constexpr const char* kListSql =
    "SELECT " KIVO_RECORD_COLUMNS " FROM records WHERE"
    " (?1 IS NULL OR started >= ?1) AND (?2 IS NULL OR started < ?2) AND"
    " (?3 IS NULL OR verdict = ?3) AND (?4 IS NULL OR station = ?4) AND"
    " (?5 IS NULL OR device_id = ?5)"
    " ORDER BY CASE WHEN ?7 = 1 THEN started END ASC, started DESC, seq DESC LIMIT ?6";
// Matches ids whose first length(?1) characters equal the prefix, earliest row first.
constexpr const char* kFindSql =
    "SELECT " KIVO_RECORD_COLUMNS " FROM records WHERE substr(record_id, 1, length(?1)) = ?1"
    " ORDER BY seq LIMIT 2";
// Closed rows not yet forwarded, in insertion order, at most ?1 of them.
constexpr const char* kUnforwardedSql =
    "SELECT " KIVO_RECORD_COLUMNS " FROM records WHERE forwarded = 0 AND verdict IS NOT NULL"
    " ORDER BY seq LIMIT ?1";
constexpr const char* kCountUnforwardedSql =
    "SELECT count(*) FROM records WHERE forwarded = 0 AND verdict IS NOT NULL";
constexpr const char* kMarkForwardedSql = "UPDATE records SET forwarded = 1 WHERE record_id = ?1";
// A cached digest counts only when path, size and mtime_ns all match, so a file that changed
// misses.
constexpr const char* kDigestGetSql =
    "SELECT sha256 FROM file_digests WHERE path = ?1 AND size = ?2 AND mtime_ns = ?3";
// path is the primary key, so saving again replaces the earlier digest.
constexpr const char* kDigestPutSql =
    "INSERT OR REPLACE INTO file_digests (path, size, mtime_ns, sha256) VALUES (?1, ?2, ?3, ?4)";

// Column indexes follow KIVO_RECORD_COLUMNS; duration_ms is not read back.
DeviceRecord RowToRecord(const SqliteStatement& s) {
  DeviceRecord r;
  r.recordId = s.Text(0);
  r.runId = s.Text(1);
  r.station = s.Text(2);
  r.version = s.Text(3);
  r.slot = static_cast<int>(s.Int(4));
  r.deviceId = static_cast<int>(s.Int(5));
  r.peer = s.Text(6);
  // A field that does not read keeps its default (time 0, verdict open, no files): the
  // row is still listed with everything else it holds.
  (void)ParseUtcMs(s.Text(7), &r.startedMs);
  if (!s.IsNull(8)) (void)ParseUtcMs(s.Text(8), &r.endedMs);
  if (!s.IsNull(9)) (void)ParseVerdict(s.Text(9), &r.verdict);
  r.failText = s.Text(10);
  // Stored as 64-bit integers and narrowed back to 32 bits.
  r.failValues = {static_cast<std::int32_t>(s.Int(11)), static_cast<std::int32_t>(s.Int(12))};
  r.bytesSent = static_cast<std::uint64_t>(s.Int(13));
  r.totalBytes = static_cast<std::uint64_t>(s.Int(14));
  // Options occupy columns 15 onward, in kOptionNames order; any nonzero value reads as true.
  for (std::size_t i = 0; i < kOptionNames.size(); ++i) {
    OptionAt(r.options, i) = s.Int(15 + static_cast<int>(i)) != 0;
  }
  (void)FilesFromJson(s.Text(23), &r.files);
  r.model = s.Text(24);
  r.serial = s.Text(25);
  r.failedStep = s.Text(26);
  r.operatorName = s.Text(27);
  r.workOrder = s.Text(28);
  return r;
}

}  // namespace

SqliteStore::~SqliteStore() {
  // Statements are finalized before the connection closes.
  for (SqliteStatement* s : {&m_insert, &m_close, &m_interrupt, &m_list, &m_find, &m_unforwarded,
                             &m_countUnforwarded, &m_markForwarded, &m_digestGet, &m_digestPut}) {
    s->Finalize();
  }
  sqlite3_close_v2(m_db);
}

// Always returns false, so callers can return its result directly; the message names the database
// path.
bool SqliteStore::Fail(const std::string& what, std::string* error) {
  *error = "results database " + m_path + ": " + what;
  return false;
}

bool SqliteStore::Exec(const char* sql, std::string* error) {
  char* message = nullptr;
  // sqlite3_exec runs each statement in the text in turn, which multi-statement migrations and the
  // write check rely on.
  if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  // SQLite's own message is preferred and freed with sqlite3_free; without one, the connection's
  // latest message is used.
  const std::string text = message ? message : sqlite3_errmsg(m_db);
  sqlite3_free(message);
  return Fail(text, error);
}

// Station mode creates the folder, the lock file and the database, and migrates. Read-only mode
// skips the writing statements. Any other mode opens read-write, creating and migrating nothing.
bool SqliteStore::Open(const std::string& path, Mode mode, std::string* error) {
  m_path = path;
  bool sole = false;
  int flags = SQLITE_OPEN_READWRITE;
  if (mode == Mode::kStation) {
    std::error_code ec;
    const auto folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) return Fail("cannot create its folder: " + ec.message(), error);
    // The lock file, path plus ".lock", coordinates the stations that share this database.
    if (m_lock.Open(path + ".lock", 0644) != 0) return Fail("cannot create its lock file", error);
    // Alone (an exclusive lock) or beside other live stations (a shared one).
    sole = m_lock.TryLock(platform::LockMode::kExclusive) == platform::LockStatus::kTaken;
    // Without the exclusive lock, this waits for a shared one, so opening blocks while another
    // station holds it exclusively.
    if (!sole && m_lock.Lock(platform::LockMode::kShared) != 0) {
      return Fail("cannot lock it", error);
    }
    flags |= SQLITE_OPEN_CREATE;
  } else if (mode == Mode::kReadOnly) {
    flags = SQLITE_OPEN_READONLY;
  }
  if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
    return Fail(m_db ? sqlite3_errmsg(m_db) : "cannot open", error);
  }
  // Waits up to kBusyTimeoutMs for another connection's lock instead of failing at once.
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(m_db, 1);
  if (mode == Mode::kStation) {
    // WAL lets readers run while a station writes; migration runs before any statement is prepared
    // against the tables.
    if (!Exec("PRAGMA journal_mode=WAL", error) || !Migrate(error)) return false;
  }
  // synchronous is a per-connection setting, so each writing open sets it again.
  if (mode != Mode::kReadOnly && !Exec("PRAGMA synchronous=FULL", error)) return false;
  if (!PrepareAll(mode, error)) return false;
  // Only an opener that took the exclusive lock, and so shares the file with no other station,
  // marks the still-open rows INTERRUPTED. It keeps their count in m_nInterrupted, then lowers its
  // lock to shared.
  if (sole) {
    m_nInterrupted = CloseOpenRows(error);
    if (m_nInterrupted < 0) return false;
    (void)m_lock.Lock(platform::LockMode::kShared);  // other stations may join now
  }
  return true;
}

bool SqliteStore::Migrate(std::string* error) {
  SqliteStatement version;
  if (!version.Prepare(m_db, "PRAGMA user_version", error) || version.Step() != SQLITE_ROW) {
    return Fail(error->empty() ? sqlite3_errmsg(m_db) : *error, error);
  }
  // A file never migrated reads 0, so v1 runs and leaves user_version at 1.
  const int current = static_cast<int>(version.Int(0));
  version.Reset();
  if (current > kSchemaVersion) {
    return Fail("made by a newer version (schema " + std::to_string(current) + ")", error);
  }
  for (const Migration& m : kMigrations) {
    if (m.version <= current) continue;
    const std::string setVersion = "PRAGMA user_version=" + std::to_string(m.version);
    // Each migration shares one IMMEDIATE transaction with its version bump, so a failure rolls
    // back both and the file stays at its previous version.
    if (!Exec("BEGIN IMMEDIATE", error)) return false;
    if (!Exec(m.sql, error) || !Exec(setVersion.c_str(), error) || !Exec("COMMIT", error)) {
      std::string ignored;
      (void)Exec("ROLLBACK", &ignored);  // the failure that led here is reported
      return false;
    }
  }
  // A file that cannot be written is found now, not at the first record.
  return Exec("BEGIN IMMEDIATE; UPDATE file_digests SET size = size WHERE 0; COMMIT", error);
}

bool SqliteStore::PrepareAll(Mode mode, std::string* error) {
  struct Entry {
    SqliteStatement* stmt;
    const char* sql;
    bool writes;
  };
  const Entry entries[] = {
      {&m_insert, kInsertSql, true},
      {&m_close, kCloseSql, true},
      {&m_interrupt, kInterruptSql, true},
      {&m_list, kListSql, false},
      {&m_find, kFindSql, false},
      {&m_unforwarded, kUnforwardedSql, false},
      {&m_countUnforwarded, kCountUnforwardedSql, false},
      {&m_markForwarded, kMarkForwardedSql, true},
      {&m_digestGet, kDigestGetSql, false},
      {&m_digestPut, kDigestPutSql, true},
  };
  for (const Entry& e : entries) {
    // A read-only connection leaves the writing statements unprepared.
    if (e.writes && mode == Mode::kReadOnly) continue;
    std::string why;
    if (!e.stmt->Prepare(m_db, e.sql, &why)) return Fail(why, error);
  }
  return true;
}

int SqliteStore::CloseOpenRows(std::string* error) {
  // kInterruptedText becomes the fail_text of every row closed here.
  m_interrupt.Bind(1, std::string(kInterruptedText));
  std::string why;
  if (!m_interrupt.Run(&why)) {
    Fail(why, error);
    return -1;
  }
  // The number of rows the UPDATE changed: 0 when none was open, -1 above on failure.
  return sqlite3_changes(m_db);
}

bool SqliteStore::InsertOpen(const DeviceRecord& r, std::string* error) {
  SqliteStatement& s = m_insert;
  s.Bind(1, r.recordId);
  s.Bind(2, r.runId);
  s.Bind(3, r.station);
  s.Bind(4, r.version);
  s.Bind(5, std::int64_t{r.slot});
  s.Bind(6, std::int64_t{r.deviceId});
  s.Bind(7, r.peer);
  s.Bind(8, FormatUtcMs(r.startedMs));
  // ended, verdict and fail_text start NULL and the fail values 0; the row stays open until Close
  // sets its verdict.
  s.BindNull(9);
  s.BindNull(10);
  s.BindNull(11);
  s.Bind(12, std::int64_t{0});
  s.Bind(13, std::int64_t{0});
  s.Bind(14, static_cast<std::int64_t>(r.bytesSent));
  s.Bind(15, static_cast<std::int64_t>(r.totalBytes));
  for (std::size_t i = 0; i < kOptionNames.size(); ++i) {
    s.Bind(16 + static_cast<int>(i), std::int64_t{OptionAt(r.options, i) ? 1 : 0});
  }
  // The file list is stored as JSON text and read back by FilesFromJson.
  s.Bind(24, FilesToJson(r.files).dump());
  s.BindTextOrNull(25, r.model);
  s.BindTextOrNull(26, r.serial);
  s.BindTextOrNull(27, r.failedStep);
  s.BindTextOrNull(28, r.operatorName);
  s.BindTextOrNull(29, r.workOrder);
  s.BindNull(30);
  // A record id, or a station, run and slot, already in the table violates a UNIQUE constraint,
  // and Run returns false.
  return s.Run(error);
}

bool SqliteStore::Close(const DeviceRecord& r, std::string* error) {
  SqliteStatement& s = m_close;
  s.Bind(1, r.recordId);
  // An ended time that formats as empty text is stored as NULL.
  s.BindTextOrNull(2, FormatUtcMs(r.endedMs));
  // A negative duration is stored as NULL.
  if (r.DurationMs() >= 0) s.Bind(3, r.DurationMs()); else s.BindNull(3);
  s.Bind(4, std::string(VerdictName(r.verdict)));
  s.BindTextOrNull(5, r.failText);
  s.Bind(6, std::int64_t{r.failValues[0]});
  s.Bind(7, std::int64_t{r.failValues[1]});
  s.Bind(8, static_cast<std::int64_t>(r.bytesSent));
  s.Bind(9, static_cast<std::int64_t>(r.totalBytes));
  s.BindTextOrNull(10, r.model);
  s.BindTextOrNull(11, r.serial);
  s.BindTextOrNull(12, r.failedStep);
  if (!s.Run(error)) return false;
  // Exactly one changed row means the open row was closed; zero means it is missing or already has
  // a verdict.
  if (sqlite3_changes(m_db) == 1) return true;
  *error = "no open row for it";
  return false;
}

bool SqliteStore::Collect(SqliteStatement& stmt, std::vector<DeviceRecord>* out,
                          std::string* error) {
  // Cleared first, so after a failure out holds only the rows read before the error.
  out->clear();
  int rc;
  while ((rc = stmt.Step()) == SQLITE_ROW) out->push_back(RowToRecord(stmt));
  const bool ok = rc == SQLITE_DONE;
  if (!ok) Fail(sqlite3_errmsg(m_db), error);
  // Reset after success or failure alike, leaving the statement and its bindings ready for the
  // next call.
  stmt.Reset();
  return ok;
}

bool SqliteStore::List(const RecordFilter& f, std::vector<DeviceRecord>* out,
                       std::string* error) {
  SqliteStatement& s = m_list;
  // Unset fields stay NULL because the previous Reset cleared all bindings. With only limit 5 set,
  // ?1 to ?5 are NULL, and the five newest rows come back.
  if (f.sinceMs) s.Bind(1, FormatUtcMs(*f.sinceMs));
  if (f.untilMs) s.Bind(2, FormatUtcMs(*f.untilMs));
  if (f.verdict) s.Bind(3, *f.verdict);
  if (f.station) s.Bind(4, *f.station);
  if (f.deviceId) s.Bind(5, std::int64_t{*f.deviceId});
  // -1 when no limit is set, which SQLite takes as no limit.
  s.Bind(6, std::int64_t{f.limit.value_or(-1)});
  s.Bind(7, std::int64_t{f.oldestFirst ? 1 : 0});
  return Collect(s, out, error);
}

bool SqliteStore::FindById(const std::string& prefix, std::vector<DeviceRecord>* out,
                           std::string* error) {
  m_find.Bind(1, prefix);
  return Collect(m_find, out, error);
}

bool SqliteStore::Unforwarded(int limit, std::vector<DeviceRecord>* out, std::string* error) {
  m_unforwarded.Bind(1, std::int64_t{limit});
  return Collect(m_unforwarded, out, error);
}

std::int64_t SqliteStore::CountUnforwarded(std::string* error) {
  std::int64_t count = -1;
  // count(*) yields one row; any other step result is an error and gives -1.
  if (m_countUnforwarded.Step() == SQLITE_ROW) {
    count = m_countUnforwarded.Int(0);
  } else {
    Fail(sqlite3_errmsg(m_db), error);
  }
  m_countUnforwarded.Reset();
  return count;
}

bool SqliteStore::MarkForwarded(const std::string& recordId, std::string* error) {
  m_markForwarded.Bind(1, recordId);
  return m_markForwarded.Run(error);
}

std::optional<std::string> SqliteStore::CachedDigest(const std::string& path, std::uint64_t size,
                                                     std::int64_t mtimeNs) {
  m_digestGet.Bind(1, path);
  m_digestGet.Bind(2, static_cast<std::int64_t>(size));
  m_digestGet.Bind(3, mtimeNs);
  std::optional<std::string> digest;
  // A miss and a failed step both give an empty optional; the two are not told apart.
  if (m_digestGet.Step() == SQLITE_ROW) digest = m_digestGet.Text(0);
  m_digestGet.Reset();
  return digest;
}

bool SqliteStore::SaveDigest(const std::string& path, std::uint64_t size, std::int64_t mtimeNs,
                             const std::string& sha256, std::string* error) {
  m_digestPut.Bind(1, path);
  m_digestPut.Bind(2, static_cast<std::int64_t>(size));
  m_digestPut.Bind(3, mtimeNs);
  m_digestPut.Bind(4, sha256);
  return m_digestPut.Run(error);
}

}  // namespace kivo::records
