/*
 * Prepares, runs and reads one sqlite3_stmt, resetting it after each run so it can be reused.
 */
#include "records/SqliteStatement.h"

namespace kivo::records {

bool SqliteStatement::Prepare(sqlite3* db, const char* sql, std::string* error) {
  // Any earlier statement is released first, so Prepare may be called again.
  sqlite3_finalize(m_stmt);
  m_stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) == SQLITE_OK) return true;
  *error = sqlite3_errmsg(db);
  return false;
}

bool SqliteStatement::Run(std::string* error) {
  const int rc = Step();
  const bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
  if (!ok) *error = sqlite3_errmsg(sqlite3_db_handle(m_stmt));
  Reset();
  return ok;
}

std::string SqliteStatement::Text(int column) const {
  const auto* text = sqlite3_column_text(m_stmt, column);
  if (!text) return {};
  // The length comes from sqlite3_column_bytes, so bytes after an embedded NUL are kept.
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

}  // namespace kivo::records
