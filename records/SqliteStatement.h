// One prepared SQLite statement, finalized with the object. Bound values are copied
// by SQLite. Used by one thread at a time, like the connection it belongs to.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace kivo::records {

class SqliteStatement {
 public:
  SqliteStatement() = default;
  ~SqliteStatement() { Finalize(); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // False (with SQLite's message) when the text does not compile.
  [[nodiscard]] bool Prepare(sqlite3* db, const char* sql, std::string* error);

  // Releases the statement; its connection may close only after this.
  void Finalize() {
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
  }

  // Parameters count from 1. Empty texts bind as NULL with BindTextOrNull.
  void Bind(int i, std::int64_t value) { sqlite3_bind_int64(m_stmt, i, value); }
  void Bind(int i, const std::string& text) {
    sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void BindTextOrNull(int i, const std::string& text) {
    if (text.empty()) BindNull(i); else Bind(i, text);
  }
  void BindNull(int i) { sqlite3_bind_null(m_stmt, i); }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  [[nodiscard]] int Step() { return sqlite3_step(m_stmt); }
  // Runs a statement that returns no rows; false with the connection's message.
  [[nodiscard]] bool Run(std::string* error);
  // Ready for the next use, bindings cleared.
  void Reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
  }

  std::int64_t Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
  bool IsNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
  std::string Text(int column) const;

 private:
  sqlite3_stmt* m_stmt = nullptr;
};

}  // namespace kivo::records
