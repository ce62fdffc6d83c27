// A station's records as the front ends set them up: where they go ([Results] in the
// ini file, or the command line), the station's identity, and the pieces that live
// as long as the station: the SQLite journal's writer thread, the digest cache and
// the run observer. Created and used on the front end's owner thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/IniConfig.h"
#include "app/observer/RunObserver.h"
#include "records/FileDigests.h"
#include "records/PgForwarder.h"
#include "records/RecordWriter.h"

namespace kivo::observer {

constexpr const char* kResultsOff = "off";

struct ResultsSettings {
  // "" (the default path), "off", a SQLite file, or a postgresql:// URL (the records
  // then go to the default SQLite file first, which is the forwarder's journal).
  std::string database;
  StationIdentity identity;
};

// The [Results] keys, with the host name as the default station.
ResultsSettings ResultsFromIni(const IniConfig& ini);
// $XDG_STATE_HOME/netkivo3/results.db, else ~/.local/state/netkivo3/results.db; ""
// when neither variable is set.
std::string DefaultResultsPath();
bool IsPostgresUrl(const std::string& text);
// The SQLite file the settings write to first ("" when records are off).
std::string JournalPath(const ResultsSettings& settings);

class StationRecords {
 public:
  // Opens the journal (closing rows a killed station left open as INTERRUPTED) and
  // starts the writer. False with a message when the database cannot be opened or
  // written: a start-up error, never a silent loss. Records off: no writer.
  [[nodiscard]] bool Open(const ResultsSettings& settings, int slots, std::string* error);

  RunObserver& Observer() { return *m_observer; }
  bool Enabled() const { return m_writer != nullptr; }
  // The SHA-256 cache of the chosen files (null when records are off).
  records::DigestCache* Digests() { return m_digests.get(); }
  const std::string& Path() const { return m_path; }
  // Rows closed as INTERRUPTED when the journal was opened.
  int Interrupted() const { return m_nInterrupted; }
  // The factory database's URL with any password hidden ("" without one).
  std::string FactoryDatabase() const;
  // Records not yet in the factory database (0 without one). Any thread.
  std::int64_t RecordsWaiting() const { return m_forwarder ? m_forwarder->Waiting() : 0; }
  // Before the station ends: gives the forwarder up to timeout to send what waits,
  // telling how many records wait and, when some still do, that they go with the
  // station's next start.
  void Finish(std::chrono::milliseconds timeout,
              const std::function<void(const std::string&)>& tell);

 private:
  std::string m_path;
  int m_nInterrupted = 0;
  std::string m_url;
  std::unique_ptr<records::DigestCache> m_digests;
  std::unique_ptr<records::PgForwarder> m_forwarder;  // the writer wakes it
  std::unique_ptr<records::RecordWriter> m_writer;
  std::unique_ptr<RunObserver> m_observer;  // uses the two above
};

}  // namespace kivo::observer
