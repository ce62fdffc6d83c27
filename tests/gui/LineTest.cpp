// The window in line mode with simulated phone processes on loopback: Start arms the
// line, eight phones arrive at seeded random moments and two come back as new phones
// after their verdict; every connection gets one verdict, the counts follow, the
// files stay locked while armed and a second press stops the line.
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <memory>
#include <vector>

#include "PhoneProcess.h"
#include "WindowFixture.h"
#include "app/qt/FileRowsPanel.h"
#include "app/qt/SlotPanelView.h"
#include "connections/CKivo3DlgImp.h"

using namespace kivo;
using namespace kivo::gui;
using kivo::test::IniWith;
using kivo::test::WindowFixture;

namespace {

constexpr int kRunMs = 60000;
using Phone = kivo::test::PhoneProcess;

}  // namespace

class LineTest : public QObject {
  Q_OBJECT

 private slots:
  void EveryConnectionIsServedOnceAndTheLineStops();
};

void LineTest::EveryConnectionIsServedOnceAndTheLineStops() {
  WindowFixture f(IniWith("MultiPort=ON\nLineMode=1", "[APOption]\nAutoReboot=0\nFResetTime=0\n"));
  QVERIFY(kivo::test::WriteBootPackage(f.Folder(), "AP_line.tar", 200000));
  f.QueueChoice(f.File("AP_line.tar"));
  f.W().files->Button(ROLE_AP)->click();
  QVERIFY(f.W().files->IsTicked(ROLE_AP));
  QCOMPARE(f.W().start->text(), QString("Start line"));

  f.W().start->click();
  QCOMPARE(f.W().start->text(), QString("Stop line"));
  QVERIFY(f.W().start->isEnabled());
  QVERIFY(!f.W().files->Button(ROLE_AP)->isEnabled());  // locked while armed

  QRandomGenerator random(14);
  std::vector<std::unique_ptr<Phone>> phones;
  for (int id = 61; id <= 68; ++id) {
    QTest::qWait(static_cast<int>(random.bounded(300)));
    phones.push_back(std::make_unique<Phone>(f.ListeningPort(), id));
  }
  // The window serves the phones from its event loop: waited for there first.
  QTRY_VERIFY_WITH_TIMEOUT(f.LogLines().contains("<OSM> Line: 8 passed, 0 failed since armed"),
                           kRunMs);
  for (auto& phone : phones) QVERIFY(phone->FinishedCleanly(kRunMs));
  for (int id : {61, 64}) phones.push_back(std::make_unique<Phone>(f.ListeningPort(), id));
  QTRY_VERIFY_WITH_TIMEOUT(
      f.LogLines().contains("<OSM> Line: 10 passed, 0 failed since armed"), kRunMs);
  for (std::size_t i = 8; i < phones.size(); ++i) QVERIFY(phones[i]->FinishedCleanly(kRunMs));
  const QStringList log = f.LogLines();
  for (int id = 61; id <= 68; ++id) {
    const QString device = QString("/0%1> Removed!!").arg(id);
    const int times = (id == 61 || id == 64) ? 2 : 1;
    QCOMPARE(log.filter(device).size(), times);  // one session per connection
  }
  QCOMPARE(log.filter("since armed").size(), 10);
  QCOMPARE(f.Window().Manager()->ConnectedCount(), 0);  // no slot leaked
  for (int slot = 0; slot < 8; ++slot) {
    SlotPanelView* panel = f.W().Panel(slot);
    QVERIFY(!panel->IsConnected());
    QVERIFY(panel->Picture() == PanelPicture::kPassed || panel->Picture() == PanelPicture::kIdle);
  }

  f.W().start->click();  // stops the line: nobody is running, so it is idle at once
  QCOMPARE(f.W().start->text(), QString("Start line"));
  QVERIFY(f.W().files->Button(ROLE_AP)->isEnabled());
  QVERIFY(!f.Window().IsRunInProgress());
}

QTEST_MAIN(LineTest)
#include "LineTest.moc"
