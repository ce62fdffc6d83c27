// The "Results" tab: the latest device records (time, slot, device, verdict, reason),
// newest first, FAIL and INTERRUPTED rows marked, with a check box that shows the
// failures only. Loaded from the station's database at start-up and given each new
// verdict as it arrives, so it never waits for the record writer. GUI thread only.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "records/DeviceRecord.h"

class QCheckBox;
class QLabel;
class QTableWidget;

namespace kivo::gui {

class ResultsTab : public QWidget {
  Q_OBJECT

 public:
  explicit ResultsTab(QWidget* parent);

  // The newest records of the file at path (records off: ""). False with a message
  // when it cannot be read; the tab then lists what arrives from here on.
  bool Load(const std::string& path, std::string* error);
  // Where the records go (path, and the factory database when there is one).
  void ShowDestination(const std::string& path, const std::string& factory);
  // A device's verdict: its record goes on top (or replaces the row of the same id).
  void AddVerdict(const records::DeviceRecord& record);

  QTableWidget* Table() const { return m_table; }
  QCheckBox* FailuresOnly() const { return m_failuresOnly; }

  static constexpr int kMaxRows = 200;
  enum Column : int { kTime, kSlot, kDevice, kVerdict, kReason, kColumns };

 private:
  void Render();

  QCheckBox* m_failuresOnly;
  QLabel* m_destination;
  QTableWidget* m_table;
  std::vector<records::DeviceRecord> m_records;  // newest first
};

// Whether a record counts as a failure in the tab (FAIL or INTERRUPTED).
bool IsFailureRecord(const records::DeviceRecord& record);

}  // namespace kivo::gui
