// The window closed and destroyed while its sessions still send reports (run
// under ASan and TSan by scripts/test): nothing reaches the destroyed window, the
// destruction waits for the run's end (one phone stalls, so the run is surely still
// going), and a new window works in the same process afterwards.
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "PhoneProcess.h"
#include "WindowFixture.h"
#include "app/qt/FileRowsPanel.h"
#include "app/qt/SlotPanelView.h"

using namespace kivo;
using namespace kivo::gui;
using kivo::test::IniWith;
using kivo::test::PhoneProcess;
using kivo::test::WindowFixture;

namespace {

constexpr int kRunMs = 120000;

// The stalled phone keeps the run going until it fails at this time-out (ms).
const QString kIni =
    IniWith("MultiPort=ON\nPacketSize=4096\nTimeout=15000", "[APOption]\nAutoReboot=0\n");

}  // namespace

class CloseDuringRunTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
  void ClosedAndDestroyedWhileSessionsReport();
};

void CloseDuringRunTest::ClosedAndDestroyedWhileSessionsReport() {
  CKivo3Dlg::Options options;
  options.confirmClose = [] { return true; };
  auto f = std::make_unique<WindowFixture>(kIni, options);
  // Many small packets: every one is a progress report to the window.
  QVERIFY(kivo::test::WriteBootPackage(f->Folder(), "AP_big.tar", 3 * 1024 * 1024));
  f->QueueChoice(f->File("AP_big.tar"));
  f->W().files->Button(ROLE_AP)->click();
  f->Window().show();

  std::vector<std::unique_ptr<PhoneProcess>> phones;
  for (int i = 0; i < 3; ++i) {
    const QStringList stall = i == 2 ? QStringList{"--stall-after-packets", "10"} : QStringList{};
    phones.push_back(std::make_unique<PhoneProcess>(f->ListeningPort(), 71 + i, stall));
    QTRY_VERIFY(f->W().Panel(i)->IsConnected());
  }
  f->W().start->click();
  QTRY_VERIFY_WITH_TIMEOUT(f->W().Panel(0)->Progress() > 0, kRunMs);

  f->Window().close();
  QVERIFY(!f->Window().isVisible());
  QVERIFY(f->Window().IsRunInProgress());
  f->DestroyWindow();  // the sessions are still writing and reporting
  // The run went on without the window until its end: the honest phones ended with
  // their runs closed (the stalled one failed at the time-out).
  for (int i : {0, 1}) QVERIFY(phones[static_cast<std::size_t>(i)]->FinishedCleanly(kRunMs));
  f.reset();

  // The process is still sound: a new window takes a phone.
  WindowFixture again(kIni);
  PhoneProcess phone(again.ListeningPort(), 80);
  QTRY_VERIFY(again.W().Panel(0)->IsConnected());
}

QTEST_MAIN(CloseDuringRunTest)
#include "CloseDuringRunTest.moc"
