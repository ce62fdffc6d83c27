// Schema versions (table netkivo3_schema), each with its migration in kMigrations:
//   v1  records (one row per device per run from every station) and its indexes
#include "records/PgStore.h"

#include <cstdlib>
#include <memory>

#include "records/RecordJson.h"

namespace kivo::records {
namespace {

// Held while a connection migrates, so that stations starting together do not race.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(4242013)";

// One step of the schema: the SQL that takes the database from version - 1 to version.
struct Migration {
  int version;
  const char* sql;
};

// Migrate runs each entry whose version is above the stored maximum, in array order and within one
// transaction. A new step is appended here, and kSchemaVersion is raised to match.
constexpr Migration kMigrations[] = {
    {1,
     "CREATE TABLE records ("
     " id bigserial PRIMARY KEY,"
     " record_id text NOT NULL UNIQUE,"
     " run_id text NOT NULL,"
     " station text NOT NULL,"
     " version text NOT NULL,"
     " slot integer NOT NULL,"
     " device_id integer NOT NULL,"
     " peer text NOT NULL,"
     " started timestamptz NOT NULL,"
     " ended timestamptz,"
     " duration_ms bigint,"
     " verdict text NOT NULL CHECK (verdict IN ('PASS', 'FAIL', 'INTERRUPTED')),"
     " fail_text text,"
     " fail_value1 integer NOT NULL,"
     " fail_value2 integer NOT NULL,"
     " bytes_sent bigint NOT NULL,"
     " total_bytes bigint NOT NULL,"
     " re_partition boolean NOT NULL, nand_erase boolean NOT NULL,"
     " flash_lock boolean NOT NULL, t_flash boolean NOT NULL,"
     " reset_time boolean NOT NULL, auto_reboot boolean NOT NULL,"
     " efs_clear boolean NOT NULL, boot_update boolean NOT NULL,"
     " files jsonb NOT NULL,"
     " model text, serial text, failed_step text, operator text, work_order text,"
     " received timestamptz NOT NULL DEFAULT now(),"
     " UNIQUE (station, run_id, slot));"
     "CREATE INDEX records_started ON records (started);"
     "CREATE INDEX records_station_started ON records (station, started);"
     "CREATE INDEX records_verdict_started ON records (verdict, started);"
     "CREATE INDEX records_device ON records (device_id, started);"},
};
// Must equal the highest version in kMigrations. Migrate refuses a database whose stored version
// is higher.
constexpr int kSchemaVersion = 1;

// Renders a timestamptz in UTC with milliseconds and "Z", the form ParseUtcMs accepts.
#define KIVO_PG_TIME(c) "to_char(" c " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')"
// The columns of whole records, in RowToRecord's order.
#define KIVO_PG_COLUMNS                                                                   \
  "record_id, run_id, station, version, slot, device_id, peer, " KIVO_PG_TIME("started") \
  ", " KIVO_PG_TIME("ended") ", verdict, fail_text, fail_value1, fail_value2, bytes_sent," \
  " total_bytes, re_partition, nand_erase, flash_lock, t_flash, reset_time, auto_reboot,"  \
  " efs_clear, boot_update, files, model, serial, failed_step, operator, work_order"

constexpr const char* kInsertName = "kivo_insert";
// ON CONFLICT DO NOTHING makes a resent record succeed without a second row, whether it clashes on
// record_id or on (station, run_id, slot). The 30 parameters follow Insert's order.
constexpr const char* kInsertSql =
    "INSERT INTO records (record_id, run_id, station, version, slot, device_id, peer, started,"
    " ended, duration_ms, verdict, fail_text, fail_value1, fail_value2, bytes_sent, total_bytes,"
    " re_partition, nand_erase, flash_lock, t_flash, reset_time, auto_reboot, efs_clear,"
    " boot_update, files, model, serial, failed_step, operator, work_order) VALUES ($1, $2, $3,"
    " $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21, $22,"
    " $23, $24, $25, $26, $27, $28, $29, $30) ON CONFLICT DO NOTHING";
constexpr const char* kListName = "kivo_list";
// Each NULL parameter turns its filter off, and LIMIT NULL means no limit. With $7 = 1 the CASE
// sorts by started ascending. Otherwise the CASE is NULL for every row, so started DESC decides,
// and id DESC breaks ties.
constexpr const char* kListSql =
    "SELECT " KIVO_PG_COLUMNS " FROM records WHERE"
    " ($1::timestamptz IS NULL OR started >= $1) AND ($2::timestamptz IS NULL OR started < $2)"
    " AND ($3::text IS NULL OR verdict = $3) AND ($4::text IS NULL OR station = $4)"
    " AND ($5::integer IS NULL OR device_id = $5)"
    " ORDER BY CASE WHEN $7::integer = 1 THEN started END ASC, started DESC, id DESC"
    " LIMIT $6::bigint";
constexpr const char* kFindName = "kivo_find";
// Matches record ids that start with the prefix. LIMIT 2 is enough for a caller to tell a single
// match from several.
constexpr const char* kFindSql =
    "SELECT " KIVO_PG_COLUMNS " FROM records WHERE left(record_id, length($1)) = $1"
    " ORDER BY id LIMIT 2";

// Lets Result free the PGresult with PQclear when it goes out of scope.
struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Text parameters of one statement; a null pointer is SQL NULL.
class Params {
 public:
  // m_values and m_null grow together, so index i of each describes the same parameter.
  void Add(const std::string& text) { m_values.push_back(text), m_null.push_back(false); }
  // An empty text becomes SQL NULL, so optional text columns store NULL rather than ''.
  void AddOrNull(const std::string& text) {
    if (text.empty()) AddNull(); else Add(text);
  }
  void AddNull() { m_values.emplace_back(), m_null.push_back(true); }
  void Add(std::int64_t n) { Add(std::to_string(n)); }
  void Add(bool b) { Add(std::string(b ? "true" : "false")); }
  // The pointers point into m_values, so they stay valid only while this Params is not changed.
  std::vector<const char*> Pointers() const {
    std::vector<const char*> p;
    for (std::size_t i = 0; i < m_values.size(); ++i) {
      p.push_back(m_null[i] ? nullptr : m_values[i].c_str());
    }
    return p;
  }

 private:
  std::vector<std::string> m_values;
  std::vector<bool> m_null;
};

// Sends every parameter as text (no lengths or formats given) and asks for text results (format
// 0).
Result Run(PGconn* conn, const char* name, const Params& params) {
  const std::vector<const char*> values = params.Pointers();
  return Result(PQexecPrepared(conn, name, static_cast<int>(values.size()), values.data(),
                               nullptr, nullptr, 0));
}

// The column numbers follow KIVO_PG_COLUMNS: 15 to 22 are the options in kOptionNames order, and
// 23 is files.
DeviceRecord RowToRecord(PGresult* r, int row) {
  auto text = [&](int col) { return std::string(PQgetvalue(r, row, col)); };
  auto number = [&](int col) { return std::strtoll(PQgetvalue(r, row, col), nullptr, 10); };
  DeviceRecord d;
  d.recordId = text(0);
  d.runId = text(1);
  d.station = text(2);
  d.version = text(3);
  d.slot = static_cast<int>(number(4));
  d.deviceId = static_cast<int>(number(5));
  d.peer = text(6);
  // A field that does not read keeps its default (time 0, verdict open, no files): the
  // row is still listed with everything else it holds.
  (void)ParseUtcMs(text(7), &d.startedMs);
  // A NULL ended leaves endedMs at 0, the value for an open or interrupted row.
  if (!PQgetisnull(r, row, 8)) (void)ParseUtcMs(text(8), &d.endedMs);
  (void)ParseVerdict(text(9), &d.verdict);
  d.failText = text(10);
  d.failValues = {static_cast<std::int32_t>(number(11)), static_cast<std::int32_t>(number(12))};
  d.bytesSent = static_cast<std::uint64_t>(number(13));
  d.totalBytes = static_cast<std::uint64_t>(number(14));
  for (std::size_t i = 0; i < kOptionNames.size(); ++i) {
    // In text results PostgreSQL writes booleans as "t" or "f".
    OptionAt(d.options, i) = text(15 + static_cast<int>(i)) == "t";
  }
  (void)FilesFromJson(text(23), &d.files);
  d.model = text(24);
  d.serial = text(25);
  d.failedStep = text(26);
  d.operatorName = text(27);
  d.workOrder = text(28);
  return d;
}

}  // namespace

std::string RedactedUrl(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const std::size_t start = scheme + 3;
  const std::size_t at = url.find('@', start);
  const std::size_t slash = url.find('/', start);
  std::string redacted = url;
  // An '@' counts only if it comes before the first '/', that is, in the authority part.
  if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
    const std::size_t colon = url.find(':', start);
    // Only a colon before the '@' separates the user from a password. A user with no password is
    // left as it is.
    if (colon != std::string::npos && colon < at) {
      redacted = url.substr(0, colon + 1) + "***" + url.substr(at);
    }
  }
  // A password may also be a query parameter.
  for (const char* key : {"password=", "PASSWORD="}) {
    std::size_t p = redacted.find(key);
    while (p != std::string::npos) {
      const std::size_t end = redacted.find('&', p);
      const std::size_t from = p + std::char_traits<char>::length(key);
      // Replaces the value up to the next '&' or the end: "password=abc&sslmode=require" becomes
      // "password=***&sslmode=require".
      redacted.replace(from, (end == std::string::npos ? redacted.size() : end) - from, "***");
      // The search resumes after the replaced value, so "***" is not scanned again.
      p = redacted.find(key, from);
    }
  }
  return redacted;
}

PgStore::~PgStore() { Close(); }

void PgStore::Close() {
  if (m_conn) PQfinish(m_conn);
  m_conn = nullptr;
}

bool PgStore::Fail(std::string* error) {
  // A null connection means PQconnectdbParams could not allocate one.
  std::string message = m_conn ? PQerrorMessage(m_conn) : "out of memory";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  *error = "factory database " + m_url + ": " + message;
  // A connection that is no longer CONNECTION_OK is closed, so IsOpen turns false and the
  // forwarder reconnects on its next try.
  if (m_conn && PQstatus(m_conn) != CONNECTION_OK) Close();  // the next use connects again
  return false;
}

bool PgStore::Exec(const char* sql, std::string* error) {
  Result r(PQexec(m_conn, sql));
  const ExecStatusType status = PQresultStatus(r.get());
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
  return Fail(error);
}

bool PgStore::Open(const std::string& url, int connectTimeoutS, std::string* error) {
  Close();
  m_url = RedactedUrl(url);
  const std::string timeout = std::to_string(connectTimeoutS);
  const char* keys[] = {"dbname", "connect_timeout", "application_name", nullptr};
  // With expand_dbname set to 1, the dbname value may hold a whole connection URL. libpq receives
  // the URL unredacted, while m_url, used in messages, is the redacted form.
  const char* values[] = {url.c_str(), timeout.c_str(), "netkivo3", nullptr};
  m_conn = PQconnectdbParams(keys, values, 1);
  if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) return Fail(error);
  // Raises the notice threshold, so notices such as "already exists" from CREATE TABLE IF NOT
  // EXISTS are not printed.
  if (!Exec("SET client_min_messages = warning", error)) return false;
  if (!Migrate(error)) return false;
  // The statements are prepared after Migrate because they refer to the records table it creates.
  for (const auto& [name, sql] : {std::pair{kInsertName, kInsertSql}, std::pair{kListName, kListSql},
                                  std::pair{kFindName, kFindSql}}) {
    Result r(PQprepare(m_conn, name, sql, 0, nullptr));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) return Fail(error);
  }
  return true;
}

bool PgStore::Migrate(std::string* error) {
  if (!Exec("BEGIN", error)) return false;
  // rollback returns false, so every failed step can end with return rollback().
  auto rollback = [&] {
    std::string ignored;
    // m_conn can be null here, because Fail closes a connection that broke.
    if (m_conn) (void)Exec("ROLLBACK", &ignored);  // the failure that led here is reported
    return false;
  };
  // The advisory lock lasts until COMMIT or ROLLBACK. A second station blocks here, then reads the
  // version the first one committed.
  if (!Exec(kMigrationLock, error) ||
      !Exec("CREATE TABLE IF NOT EXISTS netkivo3_schema (version integer NOT NULL)", error)) {
    return rollback();
  }
  Result r(PQexec(m_conn, "SELECT coalesce(max(version), 0) FROM netkivo3_schema"));
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
    Fail(error);
    return rollback();
  }
  // coalesce turns an empty table into 0, so a fresh database runs every migration.
  const int current = std::atoi(PQgetvalue(r.get(), 0, 0));
  if (current > kSchemaVersion) {
    *error = "factory database " + m_url + ": made by a newer version (schema " +
             std::to_string(current) + ")";
    return rollback();
  }
  for (const Migration& m : kMigrations) {
    // With current at 0, version 1 runs and a row with 1 is inserted, in the same transaction as
    // its SQL.
    if (m.version <= current) continue;
    const std::string record = "INSERT INTO netkivo3_schema VALUES (" + std::to_string(m.version) + ")";
    if (!Exec(m.sql, error) || !Exec(record.c_str(), error)) return rollback();
  }
  // COMMIT makes the steps visible and releases the advisory lock.
  return Exec("COMMIT", error);
}

bool PgStore::Insert(const DeviceRecord& d, std::string* error) {
  Params p;
  p.Add(d.recordId);
  p.Add(d.runId);
  p.Add(d.station);
  p.Add(d.version);
  p.Add(std::int64_t{d.slot});
  p.Add(std::int64_t{d.deviceId});
  p.Add(d.peer);
  p.Add(FormatUtcMs(d.startedMs));
  p.AddOrNull(FormatUtcMs(d.endedMs));
  // DurationMs returns -1 for a row without an end, which is stored as NULL.
  if (d.DurationMs() >= 0) p.Add(d.DurationMs()); else p.AddNull();
  p.Add(std::string(VerdictName(d.verdict)));
  p.AddOrNull(d.failText);
  p.Add(std::int64_t{d.failValues[0]});
  p.Add(std::int64_t{d.failValues[1]});
  p.Add(static_cast<std::int64_t>(d.bytesSent));
  p.Add(static_cast<std::int64_t>(d.totalBytes));
  // The options go in kOptionNames order, filling $17 to $24.
  for (std::size_t i = 0; i < kOptionNames.size(); ++i) p.Add(OptionAt(d.options, i));
  p.Add(FilesToJson(d.files).dump());
  p.AddOrNull(d.model);
  p.AddOrNull(d.serial);
  p.AddOrNull(d.failedStep);
  p.AddOrNull(d.operatorName);
  p.AddOrNull(d.workOrder);
  // The parameters are built before the connection check, and the statement needs an open
  // connection.
  if (!m_conn) {
    *error = "factory database " + m_url + ": not connected";
    return false;
  }
  Result r = Run(m_conn, kInsertName, p);
  // Fail always returns false, so the result is true only when the insert completed.
  return PQresultStatus(r.get()) == PGRES_COMMAND_OK || Fail(error);
}

bool PgStore::Collect(PGresult* result, std::vector<DeviceRecord>* out, std::string* error) {
  // out is cleared first, so a failed query leaves it empty.
  out->clear();
  if (PQresultStatus(result) != PGRES_TUPLES_OK) return Fail(error);
  for (int row = 0; row < PQntuples(result); ++row) out->push_back(RowToRecord(result, row));
  return true;
}

bool PgStore::List(const RecordFilter& f, std::vector<DeviceRecord>* out, std::string* error) {
  Params p;
  // Times are sent as ISO text, which the SQL casts to timestamptz.
  if (f.sinceMs) p.Add(FormatUtcMs(*f.sinceMs)); else p.AddNull();
  if (f.untilMs) p.Add(FormatUtcMs(*f.untilMs)); else p.AddNull();
  if (f.verdict) p.Add(*f.verdict); else p.AddNull();
  if (f.station) p.Add(*f.station); else p.AddNull();
  if (f.deviceId) p.Add(std::int64_t{*f.deviceId}); else p.AddNull();
  if (f.limit) p.Add(std::int64_t{*f.limit}); else p.AddNull();
  // 1 selects oldest first. 0 makes the SQL's CASE NULL, so newest comes first.
  p.Add(std::int64_t{f.oldestFirst ? 1 : 0});
  Result r = Run(m_conn, kListName, p);
  return Collect(r.get(), out, error);
}

bool PgStore::FindById(const std::string& prefix, std::vector<DeviceRecord>* out,
                       std::string* error) {
  Params p;
  // The prefix is the only parameter, $1 in kFindSql.
  p.Add(prefix);
  Result r = Run(m_conn, kFindName, p);
  return Collect(r.get(), out, error);
}

}  // namespace kivo::records
