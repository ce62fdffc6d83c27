// Start-up of the main window: what the ini file changes, the warnings it causes,
// the single-instance rule and the title.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include "PhoneProcess.h"
#include "WindowFixture.h"
#include "app/qt/BannerArea.h"
#include "app/qt/FileRowsPanel.h"
#include "app/qt/OptionsTab.h"
#include "app/qt/PitTab.h"
#include "app/qt/TestProgramLink.h"

using namespace kivo;
using namespace kivo::gui;
using kivo::test::IniWith;
using kivo::test::WindowFixture;

namespace {

bool PortIsFree(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return free;
}

constexpr OptionBox kIniOptionBoxes[] = {kFlashLock,    kRePartition,    kAutoReboot, kFResetTime,
                                         kPhoneEFSClear, kPhoneBootUpdate, kNandErase, kTFlash};

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void IniEffects_data();
  void IniEffects();
  void MissingIniWarnsAndClosesWithDefaultsInEffect();
  void SecondInstanceIsRefusedAndTheFirstKeepsItsLink();
  void OptionEnableOffSurvivesABusyPeriod();
  void UnusableLinkFolderEndsTheProgram();
};

void StartupTest::IniEffects_data() {
  QTest::addColumn<QString>("ini");
  QTest::addColumn<int>("slotCount");
  QTest::addColumn<QString>("box");          // the one warning expected, or empty
  QTest::addColumn<bool>("optionsEnabled");  // the eight ini option boxes
  QTest::addColumn<bool>("phoneEnabled");    // the two phone boxes
  QTest::addColumn<bool>("deviceInfoEnabled");
  QTest::addColumn<bool>("patch");           // the fifth button reads PATCH
  QTest::addColumn<bool>("rtn");             // the RTN for Sprint box is shown

  QTest::newRow("defaults") << IniWith("") << 1 << "" << true << false << false << false << false;
  QTest::newRow("MultiPort on") << IniWith("MultiPort=on") << 1 << "" << true << false << false
                                << false << false;
  QTest::newRow("MultiPort ON") << IniWith("MultiPort=ON") << 8 << "" << true << false << false
                                << false << false;
  QTest::newRow("PacketSize 0") << IniWith("PacketSize=0") << 1
                                << "[Kivo.ini] PacketSize is not 2^n Byte, 0" << true << false << false
                                << false << false;
  QTest::newRow("PacketSize 12000")
      << IniWith("PacketSize=12000") << 1 << "[Kivo.ini] PacketSize is not 2^n Byte, 12000"
      << true << false << false << false << false;
  QTest::newRow("OptionEnable 0") << IniWith("OptionEnable=0\nPhoneEnable=1") << 1 << "" << false
                                  << false << false << false << false;
  QTest::newRow("PhoneEnable, DeviceInfo, RtnForSprint 1")
      << IniWith("PhoneEnable=1\nDeviceInfo=1\nRtnForSprint=1") << 1 << "" << true << true
      << true << false << true;
  QTest::newRow("QNP 1") << IniWith("QNP=1") << 1 << "" << true << false << false << true << false;
}

void StartupTest::IniEffects() {
  QFETCH(QString, ini);
  QFETCH(int, slotCount);
  QFETCH(QString, box);
  QFETCH(bool, optionsEnabled);
  QFETCH(bool, phoneEnabled);
  QFETCH(bool, deviceInfoEnabled);
  QFETCH(bool, patch);
  QFETCH(bool, rtn);

  WindowFixture f(ini);
  const MainWidgets& w = f.W();
  QCOMPARE(w.slotCount, slotCount);
  QCOMPARE(f.Window().windowTitle(), QString("NetKivo3 v1.0"));
  QCOMPARE(w.banner->Title(), QString("Test Station"));
  const auto boxes = f.Boxes().Texts();
  if (box.isEmpty()) {
    QVERIFY(boxes.empty());
  } else {
    QCOMPARE(boxes, std::vector<std::string>{box.toStdString()});
  }
  for (OptionBox option : {kFlashLock, kRePartition, kAutoReboot, kFResetTime, kNandErase, kTFlash}) {
    QCOMPARE(w.options->Box(option)->isEnabled(), optionsEnabled);
  }
  QCOMPARE(w.options->Box(kPhoneEFSClear)->isEnabled(), optionsEnabled && phoneEnabled);
  QCOMPARE(w.options->Box(kPhoneBootUpdate)->isEnabled(), optionsEnabled && phoneEnabled);
  QCOMPARE(w.options->Box(kDeviceInfo)->isEnabled(), deviceInfoEnabled);
  QVERIFY(!w.options->IsTicked(kDeviceInfo));  // never ticked at start
  // The ini states stand whatever may be changed: Auto Reboot and F. Reset Time on.
  QVERIFY(w.options->IsTicked(kAutoReboot) && w.options->IsTicked(kFResetTime));
  QVERIFY(!w.options->IsTicked(kRePartition));
  QCOMPARE(w.options->Box(kRtnForSprint)->isHidden(), !rtn);
  QVERIFY(!w.options->IsTicked(kRtnForSprint));
  QCOMPARE(w.files->Button(ROLE_UMS)->isHidden(), patch);
  QCOMPARE(w.files->PatchButton()->isHidden(), !patch);

  // Whichever button is shown chooses the fifth role.
  const QString file = f.File("u.tar");
  QVERIFY(kivo::test::WriteBootPackage(f.Folder(), "u.tar", 1000));
  f.QueueChoice(file);
  (patch ? w.files->PatchButton() : w.files->Button(ROLE_UMS))->click();
  QCOMPARE(f.ChooserRows(), std::vector<int>{ROLE_UMS});
  QCOMPARE(w.files->Path(ROLE_UMS), file);
  QVERIFY(w.files->IsTicked(ROLE_UMS));
}

void StartupTest::MissingIniWarnsAndClosesWithDefaultsInEffect() {
  const bool portFree = PortIsFree(13579);
  WindowFixture f{QString()};
  QSignalSpy quit(&f.Window(), &CKivo3Dlg::QuitRequested);
  f.Window().show();
  // The warning comes first; a busy default port would add the listener's own box.
  const auto boxes = f.Boxes().Boxes();
  QVERIFY(!boxes.empty());
  QCOMPARE(boxes[0].first, std::string("NetKivo3.ini 파일이 없습니다"));
  QCOMPARE(boxes[0].second, std::string("NetKivo3"));
  const IniConfig& ini = f.Window().Config();
  QCOMPARE(ini.tcpPort, 13579);
  QCOMPARE(ini.timeout, 300000);
  QCOMPARE(ini.packetSize, 16384);
  if (portFree) {
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(f.ListeningPort(), 13579);  // opened before the window closes
  }
  QTRY_VERIFY(!f.Window().isVisible());
  QCOMPARE(quit.count(), 0);
}

void StartupTest::SecondInstanceIsRefusedAndTheFirstKeepsItsLink() {
  WindowFixture first(IniWith(""));
  QVERIFY(first.Window().Link() != nullptr);
  const std::string socketPath = first.Window().Link()->Path();
  CKivo3Dlg::Options options;
  options.runtimeFolder = first.RuntimeFolder();
  {
    kivo::test::BoxRecorder boxes;
    CKivo3Dlg second(options);
    QSignalSpy quit(&second, &CKivo3Dlg::QuitRequested);
    QVERIFY(!second.Initialize());
    QCOMPARE(boxes.Texts(), std::vector<std::string>{"이미 프로그램이 실행중입니다"});
    QTRY_COMPARE(quit.count(), 1);
    QCOMPARE(quit[0][0].toInt(), 18);
    // It opened nothing of its own: no link, no manager, no listening socket.
    QVERIFY(second.Link() == nullptr);
    QVERIFY(second.Manager() == nullptr);
  }
  QVERIFY(access(socketPath.c_str(), F_OK) == 0);
  QCOMPARE(first.Window().Link()->Path(), socketPath);
}

void StartupTest::OptionEnableOffSurvivesABusyPeriod() {
  WindowFixture f(IniWith("OptionEnable=0") + "[APOption]\nRePartition=1\n");
  const MainWidgets& w = f.W();
  QVERIFY(w.options->IsTicked(kRePartition));
  // Re-Partition alone, with a usable table, is something to run: a run with no
  // device starts and ends.
  QVERIFY(kivo::test::WritePhonePit(f.File("table.pit")));
  f.QueueChoice(f.File("table.pit"));
  w.pit->Button()->click();
  w.start->click();
  QTRY_VERIFY(f.LogLines().contains("<OSM> All threads completed. (succeed 0 / failed 0)"));
  QTRY_VERIFY(w.start->isEnabled());
  for (OptionBox box : kIniOptionBoxes) QVERIFY(!w.options->Box(box)->isEnabled());
}

void StartupTest::UnusableLinkFolderEndsTheProgram() {
  kivo::test::BoxRecorder boxes;
  CKivo3Dlg::Options options;
  options.iniPath = "/nonexistent/NetKivo3.ini";
  options.runtimeFolder = "/nonexistent/run";
  CKivo3Dlg window(options);
  QSignalSpy quit(&window, &CKivo3Dlg::QuitRequested);
  QVERIFY(!window.Initialize());
  QCOMPARE(boxes.Texts().back(),
           std::string("The message to comunicate to the test program failed registration."));
  QTRY_COMPARE(quit.count(), 1);
  QCOMPARE(quit[0][0].toInt(), -1);
  QVERIFY(window.Manager() == nullptr);  // no listening socket either
}

QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
