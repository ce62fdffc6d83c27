// A PostgreSQL server of the test's own: initdb into a scratch folder owned by the
// server's user (the postgres system user when the test runs as root, which initdb
// refuses to be), listening only on a Unix socket in that folder, with a password
// for its superuser. Stopped and removed with the object.
#pragma once

#include <string>
#include <vector>

#include "records/DeviceRecord.h"

namespace kivo::test {

class PgServer {
 public:
  static constexpr const char* kPassword = "s3cret-Pw-7";

  PgServer();
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // Whether initdb and the first start worked; why not otherwise.
  bool Ready() const { return m_bReady; }
  const std::string& Why() const { return m_why; }

  bool Start();
  bool Stop();
  // postgresql://postgres:PASSWORD@/postgres?host=FOLDER
  std::string Url() const;
  // The same without the password (libpq then asks PGPASSFILE or ~/.pgpass).
  std::string UrlWithoutPassword() const;
  const std::string& Folder() const { return m_dir; }

 private:
  int Run(const std::string& command) const;

  std::string m_dir;
  std::string m_asUser;  // "runuser -u postgres -- " as root, else empty
  bool m_bReady = false;
  std::string m_why;
};

// Every record the server holds, newest first (a failure of the test otherwise).
std::vector<records::DeviceRecord> ServerRecords(const PgServer& server);

}  // namespace kivo::test
