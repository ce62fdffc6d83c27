// Whole runs through the window with simulated phone processes on loopback: the
// auto-start count, a start requested over the test program socket, the broadcast
// of passes and fails, a start or close request during a run, and Reset afterwards.
#include <unistd.h>

#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <cstring>
#include <memory>

#include "PhoneProcess.h"
#include "WindowFixture.h"
#include "app/qt/FileRowsPanel.h"
#include "app/qt/OptionsTab.h"
#include "app/qt/SlotPanelView.h"
#include "app/qt/TestProgramLink.h"

using namespace kivo;
using namespace kivo::gui;
using kivo::test::ConnectToLink;
using kivo::test::IniWith;
using kivo::test::ReadLines;
using kivo::test::WindowFixture;

namespace {

constexpr int kRunMs = 60000;

using Phone = kivo::test::PhoneProcess;

// An AP package with one image, and the window's AP row pointing at it.
void SelectPackage(WindowFixture& f) {
  QVERIFY(kivo::test::WriteBootPackage(f.Folder(), "AP_run.tar", 200000));
  f.QueueChoice(f.File("AP_run.tar"));
  f.W().files->Button(ROLE_AP)->click();
  QVERIFY(f.W().files->IsTicked(ROLE_AP));
}

void Send(int fd, const char* line) {
  QCOMPARE(write(fd, line, std::strlen(line)), static_cast<ssize_t>(std::strlen(line)));
}

const QString kTwoPassed = "<OSM> All threads completed. (succeed 2 / failed 0)";
const QString kTwoPassedOneFailed = "<OSM> All threads completed. (succeed 2 / failed 1)";

}  // namespace

class RunTest : public QObject {
  Q_OBJECT

 private slots:
  void AutoStartAtTheSecondDeviceAndResetAfterTheRun();
  void TestProgramStartsARunAndHearsEveryResult();
};

void RunTest::AutoStartAtTheSecondDeviceAndResetAfterTheRun() {
  WindowFixture f(IniWith("MultiPort=ON", "[APOption]\nAutoReboot=0\nFResetTime=0\n"));
  SelectPackage(f);
  const QString size = f.W().files->BinarySizeText();
  f.W().options->SetAutoStartText("2");

  Phone first(f.ListeningPort(), 41);
  QTRY_VERIFY(f.W().Panel(0)->IsConnected());
  QTest::qWait(1000);  // well past the check after the first connection
  QVERIFY(f.W().start->isEnabled());
  QVERIFY(!f.Window().IsRunInProgress());

  Phone second(f.ListeningPort(), 42);
  QTRY_VERIFY(f.Window().IsRunInProgress());
  QTRY_VERIFY_WITH_TIMEOUT(f.LogLines().contains(kTwoPassed), kRunMs);
  const QStringList log = f.LogLines();
  QVERIFY(log.contains("<ID:0/041> Remain Port ....  1 ") ||
          log.contains("<ID:1/042> Remain Port ....  1 "));
  QVERIFY(log.contains("<ID:0/041> Remain Port ....  0 ") ||
          log.contains("<ID:1/042> Remain Port ....  0 "));
  QVERIFY(f.W().start->isEnabled());
  for (int slot : {0, 1}) {
    SlotPanelView* panel = f.W().Panel(slot);
    QCOMPARE(panel->Picture(), PanelPicture::kPassed);
    QCOMPARE(panel->Caption(), QString("PASS!"));
    QVERIFY(!panel->IsConnected());  // the run's end frees every slot
  }
  QVERIFY(first.FinishedCleanly(kRunMs) && second.FinishedCleanly(kRunMs));

  f.W().reset->click();
  for (int slot : {0, 1}) {
    QCOMPARE(f.W().Panel(slot)->Picture(), PanelPicture::kIdle);
    QCOMPARE(f.W().Panel(slot)->Caption(), QString());
    QCOMPARE(f.W().Panel(slot)->ElapsedText(), QString());
  }
  QCOMPARE(f.W().files->Path(ROLE_AP), QString());
  QVERIFY(f.LogLines().isEmpty());
  QCOMPARE(f.W().files->BinarySizeText(), size);
}

void RunTest::TestProgramStartsARunAndHearsEveryResult() {
  int confirmations = 0;
  CKivo3Dlg::Options options;
  options.confirmClose = [&] {
    ++confirmations;
    return false;
  };
  WindowFixture f(IniWith("MultiPort=ON", "[APOption]\nAutoReboot=0\n"), options);
  SelectPackage(f);
  const int link = ConnectToLink(f.Window().Link()->Path());
  QVERIFY(link >= 0);

  // Each passing run waits a second after its close request: time enough to try
  // another start and a close while it goes on.
  Phone a(f.ListeningPort(), 51, {"--drop-after-bytes", "50000"});
  Phone b(f.ListeningPort(), 52);
  Phone c(f.ListeningPort(), 53);
  QTRY_VERIFY(f.W().Panel(2)->IsConnected());

  // Values that are not a start request start nothing.
  Send(link, "RezuzIdiDEV 9 2\nRezuzIdiDEV 3 1\nRezuzIdiDEV -1 2\n");
  QTest::qWait(300);
  QVERIFY(!f.Window().IsRunInProgress());

  Send(link, "RezuzIdiDEV 3 2\n");
  QTRY_VERIFY(f.Window().IsRunInProgress());
  // A second request, Ctrl+S and a close during the run start and close nothing.
  Send(link, "RezuzIdiDEV 0 2\n");
  f.Window().OnStart();
  f.Window().show();
  f.Window().close();
  QTRY_VERIFY(f.LogLines().count("<OSM> Start request ignored: a run is in progress.") >= 1);
  QCOMPARE(confirmations, 1);
  QVERIFY(f.Window().isVisible());

  QTRY_VERIFY_WITH_TIMEOUT(f.LogLines().contains(kTwoPassedOneFailed), kRunMs);
  const QStringList log = f.LogLines();
  // Failures do not count down: three started, so the passes leave 2 and then 1.
  QCOMPARE(log.filter("Remain Port ....  2 ").size(), 1);
  QCOMPARE(log.filter("Remain Port ....  1 ").size(), 1);
  QVERIFY(log.indexOf(QRegularExpression(".*Remain Port ....  2 $")) <
          log.indexOf(QRegularExpression(".*Remain Port ....  1 $")));
  QCOMPARE(log.filter("Removed!!").size(), 3);

  // The test program heard one fail and two passes.
  const std::string heard = ReadLines(link, 3);
  const QStringList lines = QString::fromStdString(heard).split('\n', Qt::SkipEmptyParts);
  QCOMPARE(lines.size(), 3);
  QCOMPARE(lines.filter(QRegularExpression("^RezuzIdiDEV [0-9]+ 1$")).size(), 2);
  QCOMPARE(lines.filter(QRegularExpression("^RezuzIdiDEV [0-9]+ -1$")).size(), 1);
  close(link);
}

QTEST_MAIN(RunTest)
#include "RunTest.moc"
