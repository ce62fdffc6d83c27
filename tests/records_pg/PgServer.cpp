#include "records_pg/PgServer.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "records/PgStore.h"

namespace kivo::test {
namespace {

constexpr const char* kBin = "/usr/lib/postgresql/15/bin/";

}  // namespace

PgServer::PgServer() {
  char pattern[] = "/tmp/netkivo3-pg-XXXXXX";
  if (!mkdtemp(pattern)) {
    m_why = "no scratch folder";
    return;
  }
  m_dir = pattern;
  if (geteuid() == 0) {
    const passwd* user = getpwnam("postgres");
    if (!user || chown(m_dir.c_str(), user->pw_uid, user->pw_gid) != 0) {
      m_why = "no postgres user to run the server as (scripts/setup installs postgresql)";
      return;
    }
    m_asUser = "runuser -u postgres -- ";
  }
  {
    std::ofstream(m_dir + "/pw") << kPassword << "\n";
  }
  if (!m_asUser.empty()) Run("chown postgres " + m_dir + "/pw");
  if (Run(m_asUser + kBin + "initdb -D " + m_dir + "/data -U postgres -N -A scram-sha-256"
          " --pwfile=" + m_dir + "/pw >" + m_dir + "/initdb.log 2>&1") != 0) {
    m_why = "initdb failed (see " + m_dir + "/initdb.log)";
    return;
  }
  m_bReady = Start();
  if (!m_bReady) m_why = "the server did not start (see " + m_dir + "/server.log)";
}

PgServer::~PgServer() {
  if (m_dir.empty()) return;
  Stop();
  std::filesystem::remove_all(m_dir);
}

int PgServer::Run(const std::string& command) const { return std::system(command.c_str()); }

bool PgServer::Start() {
  return Run(m_asUser + kBin + "pg_ctl -D " + m_dir + "/data -w -t 60 -l " + m_dir +
             "/server.log -o \"-c listen_addresses='' -k " + m_dir +
             " -c fsync=off -c max_connections=60\" start >/dev/null") == 0;
}

bool PgServer::Stop() {
  return Run(m_asUser + kBin + "pg_ctl -D " + m_dir + "/data -w -t 60 -m fast stop >/dev/null 2>&1") == 0;
}

std::string PgServer::Url() const {
  return std::string("postgresql://postgres:") + kPassword + "@/postgres?host=" + m_dir;
}

std::string PgServer::UrlWithoutPassword() const {
  return "postgresql://postgres@/postgres?host=" + m_dir;
}

std::vector<records::DeviceRecord> ServerRecords(const PgServer& server) {
  records::PgStore store;
  std::string error;
  std::vector<records::DeviceRecord> rows;
  if (!store.Open(server.Url(), 10, &error) || !store.List({}, &rows, &error)) {
    ADD_FAILURE() << error;
  }
  return rows;
}

}  // namespace kivo::test
