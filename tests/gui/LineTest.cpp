// The window in line mode with simulated phone processes on loopback: Start arms the
// line, eight phones arrive at seeded random moments and two come back as new phones
// after their verdict; every connection gets one verdict, the counts follow on the
// banner and in the web view, the files stay locked while armed and a second press
// stops the line. Leaves a screenshot of the window in line mode for review.
#include <QDir>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <memory>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "PhoneProcess.h"
#include "WindowFixture.h"
#include "app/qt/BannerArea.h"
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
using Json = nlohmann::json;

// The web view's port from the window's log line ("Web view at http://...:PORT/").
int WebPort(const QStringList& log) {
  const QStringList lines = log.filter("Web view at http://127.0.0.1:");
  if (lines.size() != 1) return 0;
  return lines[0].section(':', -1).section('/', 0, 0).toInt();
}

// /api/v1/status of the web view; null when it does not answer.
Json Status(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);
  const auto reply = client.Get("/api/v1/status");
  return reply && reply->status == 200 ? Json::parse(reply->body) : Json();
}

// How many slots the status shows in each state, and its count of passed devices.
int PassedCount(const Json& status) {
  return status.is_object() ? status["counts"]["passed"].get<int>() : -1;
}
QStringList SlotStates(const Json& status) {
  QStringList states;
  for (const Json& slot : status["slots"]) {
    states << QString::fromStdString(slot["state"].get<std::string>());
  }
  return states;
}

}  // namespace

class LineTest : public QObject {
  Q_OBJECT

 private slots:
  void EveryConnectionIsServedOnceAndTheLineStops();
};

void LineTest::EveryConnectionIsServedOnceAndTheLineStops() {
  WindowFixture f(IniWith("MultiPort=ON\nLineMode=1",
                          "[APOption]\nAutoReboot=0\nFResetTime=0\n[Web]\nListen=127.0.0.1:0\n"));
  const int webPort = WebPort(f.LogLines());
  QVERIFY(webPort > 0);
  QVERIFY(f.LogLines().filter("Warning").isEmpty());  // loopback: no warning
  QCOMPARE(QString::fromStdString(Status(webPort)["mode"].get<std::string>()), QString("line"));
  QCOMPARE(f.W().banner->LineCounts(), QString());  // shown once armed
  QVERIFY(kivo::test::WriteBootPackage(f.Folder(), "AP_line.tar", 200000));
  f.QueueChoice(f.File("AP_line.tar"));
  f.W().files->Button(ROLE_AP)->click();
  QVERIFY(f.W().files->IsTicked(ROLE_AP));
  QCOMPARE(f.W().start->text(), QString("Start line"));

  f.W().start->click();
  QCOMPARE(f.W().start->text(), QString("Stop line"));
  QVERIFY(f.W().start->isEnabled());
  QVERIFY(!f.W().files->Button(ROLE_AP)->isEnabled());  // locked while armed
  QCOMPARE(f.W().banner->LineCounts(), QString("Since armed: 0 passed, 0 failed"));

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
  // The web view saw the same verdicts: each slot used shows its last one, PASS.
  QTRY_COMPARE_WITH_TIMEOUT(PassedCount(Status(webPort)), 8, kRunMs);
  const Json status = Status(webPort);
  QVERIFY(!status["station"].get<std::string>().empty());
  const QStringList states = SlotStates(status);
  QCOMPARE(states.size(), 8);
  QVERIFY(states.contains("PASS"));
  QCOMPARE(states.filter("PASS").size() + states.filter("idle").size(), 8);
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
  QCOMPARE(f.W().banner->LineCounts(), QString("Since armed: 10 passed, 0 failed"));
  // Each verdict stays on its panel after the station closed the connection.
  for (int slot = 0; slot < 8; ++slot) {
    SlotPanelView* panel = f.W().Panel(slot);
    QVERIFY(!panel->IsConnected());
    QVERIFY(panel->Picture() == PanelPicture::kPassed || panel->Picture() == PanelPicture::kIdle);
    QCOMPARE(panel->IsDoneBarShown(), panel->Picture() == PanelPicture::kPassed);
  }
  QCOMPARE(PassedCount(Status(webPort)), 10);
  f.Window().RefreshPanels();
  f.Window().show();
  QVERIFY(QTest::qWaitForWindowExposed(&f.Window()));
  const QString folder = QDir(KIVO_BUILD_DIR).filePath("screenshots");
  QVERIFY(QDir().mkpath(folder));
  QVERIFY(f.Window().grab().save(folder + "/line-mode.png"));

  f.W().start->click();  // stops the line: nobody is running, so it is idle at once
  QCOMPARE(f.W().start->text(), QString("Start line"));
  QVERIFY(f.W().files->Button(ROLE_AP)->isEnabled());
  QVERIFY(!f.Window().IsRunInProgress());
  f.W().start->click();  // armed again: the counts start over
  QCOMPARE(f.W().banner->LineCounts(), QString("Since armed: 0 passed, 0 failed"));
  f.W().start->click();
  QCOMPARE(f.W().start->text(), QString("Start line"));
}

QTEST_MAIN(LineTest)
#include "LineTest.moc"
