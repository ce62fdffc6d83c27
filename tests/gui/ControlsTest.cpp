// The operator's controls: Start's precondition, Reset, the Pit warning, Escape,
// the keyboard shortcuts and the about box reached from the window's context menu.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "WindowFixture.h"
#include "app/qt/CAboutDlg.h"
#include "app/qt/FileRowsPanel.h"
#include "app/qt/LeftTabs.h"
#include "app/qt/LogView.h"
#include "app/qt/OptionsTab.h"
#include "app/qt/PitTab.h"

using namespace kivo;
using namespace kivo::gui;
using kivo::test::IniWith;
using kivo::test::WindowFixture;

namespace {

// The log line that ends a run; with no phone connected both counts are zero, so a test polls for
// it to know the run is over.
const char* kCompletion = "<OSM> All threads completed. (succeed 0 / failed 0)";

}  // namespace

class ControlsTest : public QObject {
  Q_OBJECT

 private slots:
  void StartNeedsSomethingToRun();
  void StartWithOnlyDeviceInfoRunsAndResetRestores();
  void PitTabWarnsEveryTime();
  void EscapeIsSwallowedAndShortcutsAct();
  void AboutBoxFromTheContextMenu();
};

// The ini's DeviceInfo=1 alone, with nothing ticked in the options tab, is not enough to start.
// The click gives exactly one box and changes nothing else: Start stays enabled and nothing
// reaches the log.
void ControlsTest::StartNeedsSomethingToRun() {
  WindowFixture f(IniWith("DeviceInfo=1"));
  f.W().start->click();
  const auto boxes = f.Boxes().Boxes();
  QCOMPARE(boxes.size(), std::size_t{1});
  QCOMPARE(boxes[0].first, std::string("No binary is selected !"));
  QCOMPARE(boxes[0].second, std::string("Kivo Downloader"));
  QVERIFY(f.W().start->isEnabled());  // nothing else changed
  QVERIFY(f.LogLines().isEmpty());
}

void ControlsTest::StartWithOnlyDeviceInfoRunsAndResetRestores() {
  WindowFixture f(IniWith("DeviceInfo=1\nRtnForSprint=1", "[APOption]\nAutoReboot=0\n"));
  const MainWidgets& w = f.W();
  // These ticks differ from what the ini file leaves, so Reset has something to restore.
  w.options->SetTicked(kDeviceInfo, true);
  w.options->SetTicked(kAutoReboot, true);   // differs from the ini's 0
  w.options->SetTicked(kRtnForSprint, true);
  w.files->SetBinarySizeText("1.5MB");
  w.files->SetPath(ROLE_CP, "/x/CP_a.tar");
  w.pit->SetPath("/x/a.pit");
  f.Window().show();
  QVERIFY(QTest::qWaitForWindowExposed(&f.Window()));
  // Ctrl+S acts as Start, and the ticked DeviceInfo is enough for a run. With no phone the run
  // ends at once, which the completion line and a re-enabled Start show.
  QTest::keyClick(&f.Window(), Qt::Key_S, Qt::ControlModifier);
  QTRY_VERIFY(f.LogLines().contains(kCompletion));
  QTRY_VERIFY(w.start->isEnabled());

  // Ctrl+R is Reset. The checks below show its reach: it clears the log, the file paths and the
  // pit path, and returns the options to the ini's state. DeviceInfo stays ticked and the size
  // text is left as it was.
  QTest::keyClick(&f.Window(), Qt::Key_R, Qt::ControlModifier);
  QVERIFY(f.LogLines().isEmpty());
  QVERIFY(!w.options->IsTicked(kAutoReboot));  // back to the ini's state
  QVERIFY(!w.options->IsTicked(kRtnForSprint));
  QVERIFY(w.options->IsTicked(kDeviceInfo));   // kept
  QCOMPARE(w.files->Path(ROLE_CP), QString());
  QCOMPARE(w.pit->Path(), QString());
  QCOMPARE(w.files->BinarySizeText(), QString("1.5MB"));  // untouched
}

void ControlsTest::PitTabWarnsEveryTime() {
  WindowFixture f(IniWith(""));
  LeftTabs* tabs = f.W().tabs;
  const std::string warning =
      "Do not use this tab. This tab is for engineers.\n"
      "Your device will be changed with the pit in CSC file.";
  // The window opens on the log tab. Going to the Pit tab, away to Options and back again warns
  // twice, so two equal texts are expected. This box's title differs from the "Kivo Downloader" of
  // the other boxes.
  QCOMPARE(tabs->Current(), int{kLogTab});
  tabs->Bar()->setCurrentIndex(kPitTab);
  tabs->Bar()->setCurrentIndex(kOptionsTab);
  tabs->Bar()->setCurrentIndex(kPitTab);
  QCOMPARE(f.Boxes().Texts(), (std::vector<std::string>{warning, warning}));
  QCOMPARE(f.Boxes().Boxes()[0].second, std::string("NetKivo3"));
}

void ControlsTest::EscapeIsSwallowedAndShortcutsAct() {
  WindowFixture f(IniWith("", "[ButtonOption]\nPhone=0\n"));
  f.Window().show();
  QVERIFY(QTest::qWaitForWindowExposed(&f.Window()));
  QTest::keyClick(&f.Window(), Qt::Key_Escape);
  // A short wait lets a queued close happen, if Escape caused one, before visibility is checked.
  QTest::qWait(20);
  QVERIFY(f.Window().isVisible());

  // Alt+S, Alt+P and Alt+C open the BL, AP and CSC dialogs; Alt+M does nothing
  // while the CP row is switched off by the ini file.
  for (Qt::Key key : {Qt::Key_S, Qt::Key_P, Qt::Key_M, Qt::Key_C}) {
    // The keys go in the order S, P, M, C. ChooserRows lists the rows whose dialog opened, so the
    // expected list has no CP entry.
    QTest::keyClick(&f.Window(), key, Qt::AltModifier);
  }
  QCOMPARE(f.ChooserRows(), (std::vector<int>{ROLE_BL, ROLE_AP, ROLE_CSC}));

  // Ctrl+E asks the window to close; a run is not in progress, so it does.
  QTest::keyClick(&f.Window(), Qt::Key_E, Qt::ControlModifier);
  QTRY_VERIFY(!f.Window().isVisible());
}

void ControlsTest::AboutBoxFromTheContextMenu() {
  WindowFixture f(IniWith(""));
  f.Window().show();
  QVERIFY(QTest::qWaitForWindowExposed(&f.Window()));
  QString itemText;
  QString version;
  QString title;
  // The menu and then the box are modal loops: inspect and close them from timers.
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr || menu->actions().isEmpty()) return;
    itemText = menu->actions().first()->text();
    // Armed before trigger() so it fires inside the about box's modal loop, which trigger()
    // enters.
    QTimer::singleShot(50, [&] {
      auto* about = f.Window().findChild<CAboutDlg*>("aboutBox");
      if (about == nullptr) return;
      version = about->VersionText();
      title = about->windowTitle();
      about->findChild<QPushButton*>("ok")->click();
    });
    menu->actions().first()->trigger();
    menu->close();
  });
  // The point lies within the window; its global position is mapped from the window for the event.
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(400, 60),
                          f.Window().mapToGlobal(QPoint(400, 60)));
  QApplication::sendEvent(&f.Window(), &event);
  // Polled, because version is set only after both nested timers have run.
  QTRY_COMPARE(version, QString("v1.0"));
  QCOMPARE(itemText, QString("NetKivo3 (&A)..."));
  QCOMPARE(title, QString("NetKivo3 정보"));
  // Either outcome passes: the box may be deleted when closed or only hidden.
  QTRY_VERIFY(f.Window().findChild<CAboutDlg*>("aboutBox") == nullptr ||
              !f.Window().findChild<CAboutDlg*>("aboutBox")->isVisible());
  QVERIFY(f.Window().isVisible());
}

QTEST_MAIN(ControlsTest)
#include "ControlsTest.moc"
