/*
 * Keeps up to kMaxRows device records in memory, newest first, and redraws the whole table from
 * them whenever they change or the failures-only box is toggled. Load fills the list from the
 * records database, opened read-only. AddVerdict puts a new verdict on top. Render is the single
 * place that turns records into table rows and colours.
 */
#include "app/qt/ResultsTab.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "records/SqliteStore.h"

namespace kivo::gui {
namespace {

QString LocalTime(std::int64_t ms) {
  // A zero or negative start time gives an empty cell rather than a time near the epoch.
  if (ms <= 0) return {};
  return QDateTime::fromMSecsSinceEpoch(ms).toString("MM-dd HH:mm:ss");
}

QString Reason(const records::DeviceRecord& r) {
  // Without a failed step the reason is the fail text alone; otherwise it reads "step: text".
  if (r.failedStep.empty()) return QString::fromStdString(r.failText);
  return QString::fromStdString(r.failedStep + ": " + r.failText);
}

}  // namespace

bool IsFailureRecord(const records::DeviceRecord& record) {
  return record.verdict == records::Verdict::kFail ||
         record.verdict == records::Verdict::kInterrupted;
}

ResultsTab::ResultsTab(QWidget* parent) : QWidget(parent) {
  setObjectName("results");
  m_failuresOnly = new QCheckBox("Failures only", this);
  m_failuresOnly->setObjectName("failuresOnly");
  m_table = new QTableWidget(0, kColumns, this);
  m_table->setObjectName("resultsTable");
  m_table->setHorizontalHeaderLabels({"Time", "Slot", "Device", "Verdict", "Reason"});
  m_table->verticalHeader()->hide();
  m_table->setWordWrap(false);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_table->setColumnWidth(kTime, 100);
  m_table->setColumnWidth(kSlot, 34);
  m_table->setColumnWidth(kDevice, 50);
  m_table->setColumnWidth(kVerdict, 84);
  m_destination = new QLabel("Records are off", this);
  m_destination->setObjectName("recordsDestination");
  m_destination->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* top = new QHBoxLayout;
  top->addWidget(m_failuresOnly);
  top->addWidget(m_destination, 1, Qt::AlignRight);
  layout->addLayout(top);
  layout->addWidget(m_table);
  // Toggling the filter only rebuilds the table from m_records; the database is not read again.
  connect(m_failuresOnly, &QCheckBox::toggled, this, [this] { Render(); });
}

bool ResultsTab::Load(const std::string& path, std::string* error) {
  // The list is cleared first, so a failed load never mixes old rows with new ones.
  m_records.clear();
  // An empty path means records are off: the list stays empty and Load still returns true.
  if (!path.empty()) {
    records::SqliteStore store;
    records::RecordFilter filter;
    // The store is asked for at most kMaxRows records, the same cap AddVerdict keeps.
    filter.limit = kMaxRows;
    if (!store.Open(path, records::SqliteStore::Mode::kReadOnly, error) ||
        !store.List(filter, &m_records, error)) {
      // Whatever List may have added is dropped, and the table is redrawn empty before false is
      // returned.
      m_records.clear();
      Render();
      return false;
    }
    // Rows still open belong to no verdict yet; they come back with theirs.
    std::erase_if(m_records, [](const records::DeviceRecord& r) {
      return r.verdict == records::Verdict::kOpen;
    });
  }
  Render();
  return true;
}

void ResultsTab::ShowDestination(const std::string& path, const std::string& factory) {
  const QString where = QString::fromStdString(path);
  // The label shows only the file name; the full path, and the factory database when given, go in
  // the tooltip.
  m_destination->setText(QFileInfo(where).fileName());
  QString tip = "Records go to " + where;
  if (!factory.empty()) tip += "\nand from there to " + QString::fromStdString(factory);
  m_destination->setToolTip(tip);
}

void ResultsTab::AddVerdict(const records::DeviceRecord& record) {
  // Any row with the same recordId is removed first, so a verdict that arrives again moves to the
  // top instead of appearing twice.
  std::erase_if(m_records, [&](const records::DeviceRecord& r) { return r.recordId == record.recordId; });
  m_records.insert(m_records.begin(), record);
  // The oldest records are dropped from the end. At 200 rows, the insert makes 201 and the last
  // one is cut.
  if (m_records.size() > static_cast<std::size_t>(kMaxRows)) m_records.resize(kMaxRows);
  Render();
}

void ResultsTab::Render() {
  const bool failuresOnly = m_failuresOnly->isChecked();
  // All rows are removed and rebuilt from scratch. The filter only skips rows while building;
  // m_records itself stays whole.
  m_table->setRowCount(0);
  for (const records::DeviceRecord& r : m_records) {
    if (failuresOnly && !IsFailureRecord(r)) continue;
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    const QString cells[kColumns] = {
        LocalTime(r.startedMs), QString::number(r.slot),
        QString::number(r.deviceId), QString::fromLatin1(records::VerdictName(r.verdict)),
        Reason(r)};
    for (int c = 0; c < kColumns; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (c == kReason) item->setToolTip(cells[c]);  // the column cuts long texts
      // Every cell of a FAIL or INTERRUPTED row gets the red background and dark red text.
      if (IsFailureRecord(r)) {
        item->setBackground(QColor(255, 210, 210));
        item->setForeground(QColor(150, 0, 0));
      }
      m_table->setItem(row, c, item);
    }
  }
}

}  // namespace kivo::gui
