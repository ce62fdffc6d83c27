// The window's device records and its Results tab: a run with a pass and a failure
// writes both records to the station's database and lists them (the failure marked,
// the filter showing it alone); the tab reads them back at start-up; a line keeps a
// record per device served, in one run; a database that cannot be opened is told in
// a box and no device is taken.
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "PhoneProcess.h"
#include "WindowFixture.h"
#include "app/qt/FileRowsPanel.h"
#include "app/qt/LeftTabs.h"
#include "app/qt/ResultsTab.h"
#include "app/qt/SlotPanelView.h"
#include "records/SqliteStore.h"

using namespace kivo;
using namespace kivo::gui;
using kivo::test::IniWith;
using kivo::test::WindowFixture;

namespace {

constexpr int kRunMs = 60000;

QStringList Column(QTableWidget* table, int column) {
  QStringList cells;
  for (int row = 0; row < table->rowCount(); ++row) cells << table->item(row, column)->text();
  return cells;
}

bool Marked(QTableWidget* table, int row) {
  return table->item(row, ResultsTab::kVerdict)->background().style() != Qt::NoBrush;
}

std::vector<records::DeviceRecord> ReadRecords(const std::string& path) {
  records::SqliteStore store;
  std::vector<records::DeviceRecord> out;
  std::string error;
  if (!store.Open(path, records::SqliteStore::Mode::kReadOnly, &error) ||
      !store.List(records::RecordFilter{}, &out, &error)) {
    qWarning("%s", error.c_str());
  }
  return out;
}

}  // namespace

class ResultsTest : public QObject {
  Q_OBJECT

 private slots:
  void ARunIsRecordedAndListedWithItsFailureMarked();
  void ALineKeepsOneRecordPerDeviceServedInOneRun();
  void AnUnusableDatabaseIsToldAndNoDeviceIsTaken();
};

void ResultsTest::ARunIsRecordedAndListedWithItsFailureMarked() {
  WindowFixture f(IniWith("MultiPort=ON", "[APOption]\nAutoReboot=0\nFResetTime=0\n"));
  const std::string path = f.File("state/netkivo3/results.db").toStdString();
  QVERIFY(QFile::exists(QString::fromStdString(path)));
  QVERIFY(kivo::test::WriteBootPackage(f.Folder(), "AP_run.tar", 200000));
  f.QueueChoice(f.File("AP_run.tar"));
  f.W().files->Button(ROLE_AP)->click();

  ResultsTab* tab = f.W().tabs->Results();
  QTableWidget* table = tab->Table();
  QCOMPARE(table->rowCount(), 0);
  {
    kivo::test::PhoneProcess good(f.ListeningPort(), 61);
    kivo::test::PhoneProcess bad(f.ListeningPort(), 62, {"--drop-after-bytes", "50000"});
    QTRY_VERIFY(f.W().Panel(1)->IsConnected());
    f.Window().OnStart();
    QTRY_VERIFY(f.Window().IsRunInProgress());
    // The tab hears each verdict as it comes, before the run's end.
    QTRY_VERIFY_WITH_TIMEOUT(table->rowCount() == 2, kRunMs);
    QTRY_VERIFY_WITH_TIMEOUT(!f.Window().IsRunInProgress(), kRunMs);
  }
  QStringList verdicts = Column(table, ResultsTab::kVerdict);
  verdicts.sort();
  QCOMPARE(verdicts, QStringList({"FAIL", "PASS"}));
  for (int row = 0; row < 2; ++row) {
    const bool failed = table->item(row, ResultsTab::kVerdict)->text() == "FAIL";
    QCOMPARE(Marked(table, row), failed);
    QCOMPARE(table->item(row, ResultsTab::kReason)->text().isEmpty(), !failed);
  }

  tab->FailuresOnly()->setChecked(true);
  QCOMPARE(Column(table, ResultsTab::kVerdict), QStringList({"FAIL"}));
  QCOMPARE(Column(table, ResultsTab::kDevice), QStringList({"62"}));
  f.W().tabs->Select(kResultsTab);
  f.Window().show();
  QVERIFY(QTest::qWaitForWindowExposed(&f.Window()));
  const QString folder = QDir(KIVO_BUILD_DIR).filePath("screenshots");
  QVERIFY(QDir().mkpath(folder));
  QVERIFY(f.Window().grab().save(folder + "/results-tab.png"));
  tab->FailuresOnly()->setChecked(false);

  // The database holds the same two records, closed, which a new tab lists.
  const std::vector<records::DeviceRecord> stored = ReadRecords(path);
  QCOMPARE(stored.size(), std::size_t{2});
  for (const records::DeviceRecord& r : stored) {
    QCOMPARE(r.verdict, r.deviceId == 62 ? records::Verdict::kFail : records::Verdict::kPass);
    QVERIFY(r.endedMs > 0);
  }
  QStringList reasons = Column(table, ResultsTab::kReason);
  reasons.sort();
  f.DestroyWindow();
  ResultsTab reloaded(nullptr);
  std::string error;
  QVERIFY2(reloaded.Load(path, &error), error.c_str());
  QCOMPARE(reloaded.Table()->rowCount(), 2);
  QStringList reloadedReasons = Column(reloaded.Table(), ResultsTab::kReason);
  reloadedReasons.sort();
  QCOMPARE(reloadedReasons, reasons);
}

void ResultsTest::ALineKeepsOneRecordPerDeviceServedInOneRun() {
  WindowFixture f(IniWith("MultiPort=ON\nLineMode=1", "[APOption]\nAutoReboot=0\nFResetTime=0\n"));
  const std::string path = f.File("state/netkivo3/results.db").toStdString();
  QVERIFY(kivo::test::WriteBootPackage(f.Folder(), "AP_line.tar", 200000));
  f.QueueChoice(f.File("AP_line.tar"));
  f.W().files->Button(ROLE_AP)->click();
  f.W().start->click();  // arms the line
  for (int served = 1; served <= 2; ++served) {
    kivo::test::PhoneProcess phone(f.ListeningPort(), 71);
    QTRY_VERIFY_WITH_TIMEOUT(f.W().tabs->Results()->Table()->rowCount() == served, kRunMs);
    QVERIFY(phone.FinishedCleanly(kRunMs));
  }
  QTRY_VERIFY_WITH_TIMEOUT(
      f.LogLines().contains("<OSM> Line: 2 passed, 0 failed since armed"), kRunMs);
  f.W().start->click();  // stops the line: its records are closed and durable
  QCOMPARE(f.W().start->text(), QString(CKivo3Dlg::kArmLineText));
  const std::vector<records::DeviceRecord> stored = ReadRecords(path);
  QCOMPARE(stored.size(), std::size_t{2});
  QCOMPARE(stored[0].runId, stored[1].runId);
  QVERIFY(stored[0].recordId != stored[1].recordId);
  for (const records::DeviceRecord& r : stored) QCOMPARE(r.verdict, records::Verdict::kPass);
}

void ResultsTest::AnUnusableDatabaseIsToldAndNoDeviceIsTaken() {
  // Its folder is a file: the database cannot be created.
  QTemporaryDir scratch;
  QFile blocker(scratch.filePath("blocker"));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  WindowFixture f(IniWith("MultiPort=ON", "[Results]\nDatabase=" + blocker.fileName() +
                                              "/results.db\n"));
  const std::vector<std::string> boxes = f.Boxes().Texts();
  QCOMPARE(boxes.size(), std::size_t{1});
  QVERIFY(QString::fromStdString(boxes[0]).contains("No device is taken"));
  QVERIFY(f.ListeningPort() <= 0);
  QVERIFY(f.LogLines().filter("The station takes no devices").size() == 1);
}

QTEST_MAIN(ResultsTest)
#include "ResultsTest.moc"
