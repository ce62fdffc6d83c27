// The station's result database, one SQLite file: the records (one row per device
// per run, opened when the device starts and closed with its verdict), which of
// them the forwarder has copied on, and the SHA-256 cache of the chosen files.
// WAL journal, synchronous=FULL, each write its own transaction, prepared statements
// only. The schema versions and their migrations are listed in SqliteStore.cpp.
//
// One object is one connection, used by one thread at a time. Several connections
// (the station's writer, its forwarder, the results tool) may use one file at once;
// a connection waits up to kBusyTimeoutMs for another's write to end.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/LockFile.h"
#include "records/DeviceRecord.h"
#include "records/RecordReader.h"
#include "records/SqliteStatement.h"

namespace kivo::records {

constexpr int kBusyTimeoutMs = 5000;

class SqliteStore : public RecordReader {
 public:
  enum class Mode {
    kStation,   // creates the file and its folders, migrates, closes rows left open
    kShared,    // an existing, migrated file beside its station (the forwarder)
    kReadOnly,  // the results tool
  };

  SqliteStore() = default;
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  // False with a message that names the file when it cannot be opened, created,
  // migrated or written, or is of a newer schema.
  //
  // Stations may share a file: each holds a shared lock on "<path>.lock" while it
  // lives. A station that opens the file while no other station holds it closes
  // every row left open (by a station that was killed) as INTERRUPTED, in one
  // transaction; with another station alive, open rows may be that station's own
  // and stay as they are.
  [[nodiscard]] bool Open(const std::string& path, Mode mode, std::string* error);
  const std::string& Path() const { return m_path; }
  // Rows closed as INTERRUPTED by Open.
  int InterruptedAtOpen() const { return m_nInterrupted; }
  // The writes below fail with SQLite's own message (the file is known to the caller).
  // Inserts the open row of a device that starts.
  [[nodiscard]] bool InsertOpen(const DeviceRecord& record, std::string* error);
  // Writes the verdict and everything learned since into the record's row.
  [[nodiscard]] bool Close(const DeviceRecord& record, std::string* error);

  [[nodiscard]] bool List(const RecordFilter& filter, std::vector<DeviceRecord>* out,
            std::string* error) override;
  [[nodiscard]] bool FindById(const std::string& prefix, std::vector<DeviceRecord>* out,
                std::string* error) override;

  // Closed records not yet copied to the factory database, oldest first.
  [[nodiscard]] bool Unforwarded(int limit, std::vector<DeviceRecord>* out, std::string* error);
  std::int64_t CountUnforwarded(std::string* error);
  [[nodiscard]] bool MarkForwarded(const std::string& recordId, std::string* error);

  // The cached SHA-256 of a file as it was (path, size, modification time).
  [[nodiscard]] std::optional<std::string> CachedDigest(const std::string& path, std::uint64_t size,
                                          std::int64_t mtimeNs);
  [[nodiscard]] bool SaveDigest(const std::string& path, std::uint64_t size, std::int64_t mtimeNs,
                  const std::string& sha256, std::string* error);

 private:
  [[nodiscard]] bool Exec(const char* sql, std::string* error);
  [[nodiscard]] bool Migrate(std::string* error);
  [[nodiscard]] bool PrepareAll(Mode mode, std::string* error);
  [[nodiscard]] bool Collect(SqliteStatement& stmt, std::vector<DeviceRecord>* out, std::string* error);
  bool Fail(const std::string& what, std::string* error);
  [[nodiscard]] int CloseOpenRows(std::string* error);

  std::string m_path;
  sqlite3* m_db = nullptr;
  platform::LockFile m_lock;  // released after the connection closes
  int m_nInterrupted = 0;
  SqliteStatement m_insert, m_close, m_interrupt, m_list, m_find, m_unforwarded,
      m_countUnforwarded, m_markForwarded, m_digestGet, m_digestPut;
};

}  // namespace kivo::records
