// Reports sent from a worker thread the way sessions send them, to a window whose
// slots hold real loopback connections: panel texts and pictures, log lines,
// percentages, elapsed times, the broadcast to the test program. Also saves the
// screenshot of eight slots in mixed states for review.
#include <unistd.h>

#include <QDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <thread>

#include "SimController.h"
#include "WindowFixture.h"
#include "app/qt/LogView.h"
#include "app/qt/SlotPanelView.h"
#include "app/qt/TestProgramLink.h"
#include "platform/Utf8.h"
#include "session/StatusReport.h"
#include "session/WindowMessages.h"

using namespace kivo;
using namespace kivo::gui;
using kivo::test::ConnectFrom;
using kivo::test::ConnectToLink;
using kivo::test::ReadLines;
using kivo::test::IniWith;
using kivo::test::StationSideOf;
using kivo::test::WindowFixture;

namespace {

struct Device {
  int client = -1;   // the test's end
  int station = -1;  // the socket the reports name
};

// The clock the window measures elapsed times with; tests set it.
std::atomic<std::uint64_t> g_nowMs{1000};

CKivo3Dlg::Options FakeClock() {
  CKivo3Dlg::Options options;
  options.clock = [] { return g_nowMs.load(); };
  return options;
}

StatusReport Report(const Device& d, int deviceId, const char* text, std::uint64_t v = 0) {
  StatusReport r;
  r.socket = d.station;
  r.deviceId = deviceId;
  platform::CopyUtf8Chars(text, kStatusTextChars, r.text, sizeof r.text);
  r.value1 = static_cast<std::int32_t>(v & 0xffffffffu);
  r.value2 = static_cast<std::int32_t>(v >> 32);
  return r;
}

// Sends the reports one after another from one worker thread, as a session does.
// The calling (GUI) thread keeps serving messages until the worker is done.
void SendFromWorker(platform::Window& window,
                    std::vector<std::pair<unsigned, StatusReport>> reports) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (auto& [msg, report] : reports) {
      window.Send(msg, reinterpret_cast<platform::WPARAM>(&report), 0);
    }
    done = true;
  });
  while (!done) QTest::qWait(5);
  worker.join();
}

Device Connect(WindowFixture& f, int lastOctet, int expectedSlot) {
  Device d;
  d.client = ConnectFrom(lastOctet, f.ListeningPort());
  if (d.client < 0) return d;
  const QString label = QString("%1:[127.0.0.%2]").arg(expectedSlot).arg(lastOctet);
  if (!QTest::qWaitFor([&] { return f.W().Panel(expectedSlot)->ConnectionText() == label; }, 5000)) {
    return d;
  }
  d.station = StationSideOf(d.client);
  return d;
}

}  // namespace

class ReportsTest : public QObject {
  Q_OBJECT

 private slots:
  void ConnectionAndLogLines();
  void ProgressPassFailAndRemoval();
  void IndicatorLampsFollowReports();
  void ScreenshotOfEightSlotsInMixedStates();
};

void ReportsTest::ConnectionAndLogLines() {
  WindowFixture f(IniWith(""));
  const Device d = Connect(f, 105, 0);
  QVERIFY(d.station >= 0);
  SlotPanelView* panel = f.W().Panel(0);
  QVERIFY(panel->IsConnected());
  QCOMPARE(f.LogLines(), QStringList{"<ID:0/105> 127.0.0.105"});

  StatusReport error;
  platform::CopyUtf8Chars("accept() Error", kStatusTextChars, error.text, sizeof error.text);
  SendFromWorker(f.Window().Window(), {{UM_LOG, error}});
  // A worker's line is handled on the worker and reaches the view with the next
  // refresh of the panels.
  QTRY_COMPARE(f.LogLines().last(), QString("<OSM> accept() Error"));
  // The log view's text ends every line: nothing is run together.
  QVERIFY(f.W().log->Text().endsWith("<OSM> accept() Error\n"));
  close(d.client);
}

void ReportsTest::ProgressPassFailAndRemoval() {
  WindowFixture f(IniWith("MultiPort=ON"), FakeClock());
  const int link = ConnectToLink(f.Window().Link()->Path());
  QVERIFY(link >= 0);
  const Device a = Connect(f, 21, 0);
  const Device b = Connect(f, 22, 1);
  QVERIFY(a.station >= 0 && b.station >= 0);
  QTRY_COMPARE(f.Window().Link()->ClientCount(), 1);
  SlotPanelView* pa = f.W().Panel(0);
  SlotPanelView* pb = f.W().Panel(1);

  // Progress is handled on the worker itself: the sends return although this
  // thread serves nothing until the worker has been joined.
  {
    std::vector<std::pair<unsigned, StatusReport>> reports = {
        {UM_DOWNLOAD_START, Report(a, 21, "total", 3)},
        {UM_DOWNLOAD_PROGRESS, Report(a, 21, "boot.img", 1)},
    };
    SendFromWorker(f.Window().Window(), {reports[0]});
    std::thread worker([&] {
      f.Window().Window().Send(UM_DOWNLOAD_PROGRESS,
                               reinterpret_cast<platform::WPARAM>(&reports[1].second), 0);
    });
    worker.join();
  }
  f.Window().RefreshPanels();
  QCOMPARE(pa->Picture(), PanelPicture::kDownloading);
  QCOMPARE(pa->Caption(), QString("boot.img"));
  QCOMPARE(pa->Progress(), 33);

  // A pass 75 minutes and 3.9 seconds on (no run was started: the start time is
  // the clock's zero).
  g_nowMs = (75 * 60 + 3) * 1000 + 900;
  SendFromWorker(f.Window().Window(), {
                                          {UM_SLOT_STATE, Report(a, 21, "", kSlotReset)},
                                      });
  QCOMPARE(pa->Picture(), PanelPicture::kReset);
  QCOMPARE(pa->Caption(), QString("RESET!"));
  SendFromWorker(f.Window().Window(), {{UM_DOWNLOAD_PASS, Report(a, 21, "Completed..")}});
  QCOMPARE(pa->Picture(), PanelPicture::kPassed);
  QCOMPARE(pa->Caption(), QString("PASS!"));
  QCOMPARE(pa->ElapsedText(), QString(" 75:03 "));
  QVERIFY(pa->IsDoneBarShown());
  QVERIFY(!pa->IsProgressShown());
  QCOMPARE(ReadLines(link), "RezuzIdiDEV " + std::to_string(a.station) + " 1\n");

  // A failure elsewhere clears the passed slot's time; its picture stays green.
  SendFromWorker(f.Window().Window(), {{UM_DOWNLOAD_FAIL, Report(b, 22, "Write failed", 2)}});
  QCOMPARE(pb->Picture(), PanelPicture::kFailed);
  QCOMPARE(pb->Caption(), QString("FAIL!"));
  QCOMPARE(pa->ElapsedText(), QString());
  QCOMPARE(pa->Picture(), PanelPicture::kPassed);
  QCOMPARE(ReadLines(link), "RezuzIdiDEV " + std::to_string(b.station) + " -1\n");
  QCOMPARE(f.LogLines().last(), QString("<ID:1/022> Write failed"));

  // An idle device that hangs up frees its slot.
  close(b.client);
  QTRY_VERIFY(!pb->IsConnected());
  QCOMPARE(pb->ConnectionText(), QString());
  QCOMPARE(f.LogLines().last(), QString("<ID:1/022> Removed!!"));
  close(a.client);
  close(link);
}

void ReportsTest::IndicatorLampsFollowReports() {
  sim::SimController controller(sim::SimSettings{});
  std::string err;
  QVERIFY2(controller.Start(&err), err.c_str());
  WindowFixture f(IniWith("MultiPort=ON\nIndicatorPort=" +
                          QString::fromStdString(controller.SlavePath())));
  const Device a = Connect(f, 31, 0);
  const Device b = Connect(f, 32, 1);
  QVERIFY(a.station >= 0 && b.station >= 0);
  SendFromWorker(f.Window().Window(), {
                                          {UM_DOWNLOAD_START, Report(a, 31, "total", 10)},
                                          {UM_DOWNLOAD_PASS, Report(a, 31, "Completed..")},
                                          {UM_DOWNLOAD_FAIL, Report(b, 32, "failed", 2)},
                                          {UM_LOG, Report(b, 32, "no lamp for a log line")},
                                      });
  std::vector<std::string> expected = {sim::DescribeFrame(IndicatorProbeFrame())};
  for (auto [kind, position] : {std::pair{1, 1}, {2, 1}, {3, 2}}) {
    IndicatorFrame frame;
    QVERIFY(MakeIndicatorCommand(kind, position, &frame));
    expected.push_back(sim::DescribeFrame(frame));
  }
  QTRY_COMPARE(controller.Frames(), expected);
  close(a.client);
  close(b.client);
}

void ReportsTest::ScreenshotOfEightSlotsInMixedStates() {
  WindowFixture f("[Option]\nTitle=Line 3 - Station 12\nTcpPort=0\nMultiPort=ON\n", FakeClock());
  std::vector<Device> devices;
  for (int i = 0; i < 6; ++i) devices.push_back(Connect(f, 101 + i, i));
  for (const Device& d : devices) QVERIFY(d.station >= 0);
  g_nowMs = 1000;
  auto at = [&](int i, const char* text, std::uint64_t v = 0) {
    return Report(devices[static_cast<std::size_t>(i)], 101 + i, text, v);
  };
  SendFromWorker(f.Window().Window(),
                 {
                     {UM_DOWNLOAD_START, at(0, "Firmware update start..", 1000)},
                     {UM_DOWNLOAD_PROGRESS, at(0, "system.img", 1000)},
                     {UM_SLOT_STATE, at(0, "", kSlotReset)},
                     {UM_DOWNLOAD_START, at(2, "Firmware update start..", 3000)},
                     {UM_DOWNLOAD_PROGRESS, at(2, "system.img", 1000)},
                     {UM_DOWNLOAD_START, at(3, "Firmware update start..", 4000)},
                     {UM_DOWNLOAD_PROGRESS, at(3, "modem.bin", 2900)},
                     {UM_SLOT_STATE, at(3, "", kSlotReset)},
                     {UM_DOWNLOAD_FAIL, at(1, "Write failed", 2)},
                 });
  g_nowMs = 1000 + (4 * 60 + 27) * 1000;
  SendFromWorker(f.Window().Window(), {{UM_DOWNLOAD_PASS, at(0, "Completed..")}});
  SendFromWorker(f.Window().Window(),
                 {{UM_DOWNLOAD_START, at(4, "Firmware update start..", 100)}, {UM_DOWNLOAD_PROGRESS, at(4, "cache.img", 71)}});
  f.Window().RefreshPanels();
  f.Window().show();
  QVERIFY(QTest::qWaitForWindowExposed(&f.Window()));
  QCOMPARE(f.W().Panel(0)->Picture(), PanelPicture::kPassed);
  QCOMPARE(f.W().Panel(1)->Picture(), PanelPicture::kFailed);
  QCOMPARE(f.W().Panel(2)->Picture(), PanelPicture::kDownloading);
  QCOMPARE(f.W().Panel(3)->Picture(), PanelPicture::kReset);
  QCOMPARE(f.W().Panel(5)->Picture(), PanelPicture::kIdle);

  const QString folder = QDir(KIVO_BUILD_DIR).filePath("screenshots");
  QVERIFY(QDir().mkpath(folder));
  QVERIFY(f.Window().grab().save(folder + "/main-window.png"));
  for (const Device& d : devices) close(d.client);
}

QTEST_MAIN(ReportsTest)
#include "ReportsTest.moc"
