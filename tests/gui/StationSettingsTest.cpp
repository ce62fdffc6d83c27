// The window's settings of who may connect and of its web view: a value it cannot
// use (a bad ListenAddress, AllowedPeers or [Web] Listen, a web port that is taken)
// is told in a box and a log line and no device listener opens; a view that other
// machines can reach is warned about; a good AllowedPeers list keeps an outsider out
// and lets the allowed peer take a slot.
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "WindowFixture.h"
#include "connections/CKivo3DlgImp.h"

using namespace kivo;
using kivo::test::IniWith;
using kivo::test::WindowFixture;

namespace {

// A loopback TCP port held by a listener of the test while it lives.
class TakenPort {
 public:
  TakenPort() : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(m_fd, 1) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      m_port = ntohs(address.sin_port);
    }
  }
  ~TakenPort() { close(m_fd); }
  int Port() const { return m_port; }

 private:
  int m_fd;
  int m_port = 0;
};

}  // namespace

class StationSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void UnusableSettingsOpenNoListener_data();
  void UnusableSettingsOpenNoListener();
  void AViewOthersCanReachIsWarnedAbout();
  void AllowedPeersKeepAnOutsiderOut();
};

void StationSettingsTest::UnusableSettingsOpenNoListener_data() {
  QTest::addColumn<QString>("options");
  QTest::addColumn<QString>("web");  // %1: a port that is taken
  QTest::addColumn<QString>("told");
  QTest::newRow("listen address") << "ListenAddress=127.0.0.300" << ""
                                  << "NetKivo3.ini ListenAddress: ";
  QTest::newRow("peer range") << "AllowedPeers=127.0.0.1, 10.0.0.0/33" << ""
                              << "NetKivo3.ini AllowedPeers: ";
  QTest::newRow("peer name") << "AllowedPeers=line-3.local" << ""
                             << "NetKivo3.ini AllowedPeers: ";
  QTest::newRow("web address") << "" << "Listen=127.0.0.1:http"
                               << "NetKivo3.ini [Web] Listen: the web view's address must be";
  QTest::newRow("web port taken") << "" << "Listen=127.0.0.1:%1"
                                  << "NetKivo3.ini [Web] Listen: the web view cannot listen on "
                                     "127.0.0.1:%1: Address already in use";
}

void StationSettingsTest::UnusableSettingsOpenNoListener() {
  QFETCH(QString, options);
  QFETCH(QString, web);
  QFETCH(QString, told);
  TakenPort taken;
  QVERIFY(taken.Port() > 0);
  if (web.contains("%1")) {
    web = web.arg(taken.Port());
    told = told.arg(taken.Port());
  }
  WindowFixture f(IniWith("MultiPort=ON\n" + options, web.isEmpty() ? "" : "[Web]\n" + web));
  const std::vector<std::string> boxes = f.Boxes().Texts();
  QCOMPARE(boxes.size(), std::size_t{1});
  const QString box = QString::fromStdString(boxes[0]);
  QVERIFY2(box.startsWith(told), qPrintable(box));
  QVERIFY(box.contains("No device is taken until NetKivo3.ini is corrected."));
  QVERIFY(f.ListeningPort() <= 0);
  QCOMPARE(f.LogLines().filter("The station takes no devices: NetKivo3.ini").size(), 1);
  QVERIFY(f.LogLines().filter("Web view at").isEmpty());
}

void StationSettingsTest::AViewOthersCanReachIsWarnedAbout() {
  WindowFixture f(IniWith("MultiPort=ON", "[Web]\nListen=0.0.0.0:0\n"));
  QVERIFY(f.Boxes().Texts().empty());
  QVERIFY(f.ListeningPort() > 0);
  QCOMPARE(f.LogLines().filter("Web view at http://0.0.0.0:").size(), 1);
  QCOMPARE(f.LogLines().filter("Warning: the web view listens on 0.0.0.0, which other machines "
                               "can reach; it has no authentication").size(),
           1);
}

void StationSettingsTest::AllowedPeersKeepAnOutsiderOut() {
  WindowFixture f(IniWith("MultiPort=ON\nAllowedPeers=127.0.0.1"));
  QVERIFY(f.Boxes().Texts().empty());
  QVERIFY(f.ListeningPort() > 0);
  const int outsider = kivo::test::ConnectFrom(2, f.ListeningPort());
  QVERIFY(outsider >= 0);
  QTRY_COMPARE(
      f.LogLines().filter("Connection from 127.0.0.2 refused: not an allowed peer").size(), 1);
  char byte = 0;
  errno = 0;
  QVERIFY(recv(outsider, &byte, 1, MSG_DONTWAIT) <= 0 && errno != EAGAIN);  // closed at once
  QCOMPARE(f.Window().Manager()->ConnectedCount(), 0);
  const int allowed = kivo::test::ConnectFrom(1, f.ListeningPort());
  QVERIFY(allowed >= 0);
  QTRY_COMPARE(f.Window().Manager()->ConnectedCount(), 1);
  close(outsider);
  close(allowed);
}

QTEST_MAIN(StationSettingsTest)
#include "StationSettingsTest.moc"
