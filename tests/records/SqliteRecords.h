// The records of a SQLite file as a test reads them back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/SqliteStore.h"

namespace kivo::test {

// Every record of a SQLite file, newest first, read as the results tool reads them.
inline std::vector<records::DeviceRecord> SqliteRecords(const std::string& db) {
  records::SqliteStore store;
  std::string error;
  std::vector<records::DeviceRecord> rows;
  if (!store.Open(db, records::SqliteStore::Mode::kReadOnly, &error) ||
      !store.List({}, &rows, &error)) {
    ADD_FAILURE() << error;
  }
  return rows;
}

}  // namespace kivo::test
