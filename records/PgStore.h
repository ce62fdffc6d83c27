// The factory's PostgreSQL database: the same records from many stations in one
// table, written by the stations' forwarders and read by the results tool. The
// insert is idempotent (a record already there, by its station, run id and slot,
// is left as it is), so a retry after a crash or a lost answer never doubles one.
// Schema versions and their migrations are listed in PgStore.cpp.
//
// One object is one connection, used by one thread at a time. Passwords come from
// the URL, PGPASSFILE or ~/.pgpass (libpq's own rules); no message of this class
// contains one.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "records/DeviceRecord.h"
#include "records/RecordReader.h"

namespace kivo::records {

// The URL with any password replaced by "***", for logs and messages.
std::string RedactedUrl(const std::string& url);

class PgStore : public RecordReader {
 public:
  PgStore() = default;
  ~PgStore() override;
  PgStore(const PgStore&) = delete;
  PgStore& operator=(const PgStore&) = delete;

  // Connects (at most connectTimeoutS seconds), brings the schema to the current
  // version (one station at a time, under an advisory lock) and prepares the
  // statements. False with a message naming the redacted URL.
  [[nodiscard]] bool Open(const std::string& url, int connectTimeoutS, std::string* error);
  void Close();
  bool IsOpen() const { return m_conn != nullptr; }

  // Inserts the closed record unless it is there already; true in both cases.
  [[nodiscard]] bool Insert(const DeviceRecord& record, std::string* error);

  [[nodiscard]] bool List(const RecordFilter& filter, std::vector<DeviceRecord>* out,
            std::string* error) override;
  [[nodiscard]] bool FindById(const std::string& prefix, std::vector<DeviceRecord>* out,
                std::string* error) override;

 private:
  [[nodiscard]] bool Exec(const char* sql, std::string* error);
  [[nodiscard]] bool Migrate(std::string* error);
  bool Fail(std::string* error);
  [[nodiscard]] bool Collect(PGresult* result, std::vector<DeviceRecord>* out, std::string* error);

  PGconn* m_conn = nullptr;
  std::string m_url;  // redacted
};

}  // namespace kivo::records
