// What the window refuses while a run is in progress, with simulated phone
// processes on loopback: a drop, Reset by button, Ctrl+R or call, and the close
// question answered with Return change nothing, and the passed panel stays passed.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "PhoneProcess.h"
#include "WindowFixture.h"
#include "app/qt/FileRowsPanel.h"
#include "app/qt/SlotPanelView.h"

using namespace kivo;
using namespace kivo::gui;
using kivo::test::DropFiles;
using kivo::test::IniWith;
using kivo::test::PhoneProcess;
using kivo::test::WindowFixture;

namespace {

constexpr int kRunMs = 60000;

// A stalled phone fails its slot after this time-out (ms) and so ends the run.
const QString kStalledRunIni =
    IniWith("MultiPort=ON\nTimeout=15000", "[APOption]\nAutoReboot=0\nFResetTime=0\n");


// The modal question box once it shows, or null.
QMessageBox* OpenQuestion() {
  return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

}  // namespace

class RunGuardTest : public QObject {
  Q_OBJECT

 private slots:
  void DuringARunTheWindowKeepsItsResults();
};

void RunGuardTest::DuringARunTheWindowKeepsItsResults() {
  WindowFixture f(kStalledRunIni);
  QVERIFY(kivo::test::WriteBootPackage(f.Folder(), "AP_run.tar", 200000));
  QVERIFY(kivo::test::WriteBootPackage(f.Folder(), "AP_other.tar", 1000));
  f.QueueChoice(f.File("AP_run.tar"));
  f.W().files->Button(ROLE_AP)->click();
  f.Window().show();
  QVERIFY(QTest::qWaitForWindowExposed(&f.Window()));

  PhoneProcess passing(f.ListeningPort(), 61);
  QTRY_VERIFY(f.W().Panel(0)->IsConnected());
  PhoneProcess stalled(f.ListeningPort(), 62, {"--stall-after-packets", "2"});
  QTRY_VERIFY(f.W().Panel(1)->IsConnected());
  f.W().start->click();
  QTRY_VERIFY_WITH_TIMEOUT(f.W().Panel(0)->Picture() == PanelPicture::kPassed, kRunMs);
  QVERIFY(f.Window().IsRunInProgress());
  f.Window().RefreshPanels();
  const PanelPicture writing = f.W().Panel(1)->Picture();
  const int logLines = f.LogLines().size();

  DropFiles(&f.Window(), {f.File("AP_other.tar")});
  QTest::keyClick(&f.Window(), Qt::Key_R, Qt::ControlModifier);
  f.W().reset->click();
  f.Window().OnReset();
  // The close question: No is its default, so Return keeps the window open.
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  QTimer::singleShot(0, [&] {
    QTRY_VERIFY(OpenQuestion() != nullptr);
    defaultButton = OpenQuestion()->standardButton(OpenQuestion()->defaultButton());
    QTest::keyClick(OpenQuestion(), Qt::Key_Return);
  });
  f.Window().close();
  QCOMPARE(defaultButton, QMessageBox::No);
  QVERIFY(f.Window().isVisible());

  QVERIFY(f.Window().IsRunInProgress());
  const QStringList log = f.LogLines();
  QCOMPARE(log.filter("Dropped files ignored: a run is in progress.").size(), 1);
  // Ctrl+R and the call; the greyed-out button sends nothing.
  QCOMPARE(log.filter("Reset request ignored: a run is in progress.").size(), 2);
  QVERIFY(log.size() >= logLines);
  QCOMPARE(f.W().files->Path(ROLE_AP), f.File("AP_run.tar"));
  for (QPushButton* button : {f.W().start, f.W().reset, f.W().exit, f.W().files->Button(ROLE_AP)}) {
    QVERIFY(!button->isEnabled());
  }
  f.Window().RefreshPanels();
  QCOMPARE(f.W().Panel(0)->Picture(), PanelPicture::kPassed);
  QCOMPARE(f.W().Panel(0)->Caption(), QString("PASS!"));
  QCOMPARE(f.W().Panel(1)->Picture(), writing);

  // The stalled phone fails at the time-out; the passed panel is still there.
  QTRY_VERIFY_WITH_TIMEOUT(
      f.LogLines().contains("<OSM> All threads completed. (succeed 1 / failed 1)"), kRunMs);
  QCOMPARE(f.W().Panel(0)->Picture(), PanelPicture::kPassed);
  QCOMPARE(f.W().Panel(1)->Picture(), PanelPicture::kFailed);
  QVERIFY(f.W().reset->isEnabled());
}

QTEST_MAIN(RunGuardTest)
#include "RunGuardTest.moc"
