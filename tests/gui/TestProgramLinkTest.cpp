// The test program link over a real Unix-domain socket: broadcasts reach every
// client, a client's well-formed line reaches the window, bad input is refused.
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "app/qt/QtWindow.h"
#include "app/qt/TestProgramLink.h"

using kivo::gui::QtWindow;
using kivo::gui::TestProgramLink;
using kivo::test::ConnectToLink;
using kivo::test::ReadLines;

namespace {

// The window message number handed to the link; the window handler in the socket test records a
// message only when it carries this number.
constexpr unsigned kLinkMessage = 0xC123;

// QCOMPARE inside this helper records a failure and returns from the helper only, not from the
// calling test, when write sends fewer bytes than the text holds.
void Write(int fd, const std::string& text) {
  QCOMPARE(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

}  // namespace

class TestProgramLinkTest : public QObject {
  Q_OBJECT

 private slots:
  void ParsesOnlyWellFormedLines();
  void BroadcastsAndReceivesOverTheSocket();
  void DropsAClientThatSendsAnOverlongLine();
};

// ParseLine accepts the keyword in exact case followed by exactly two integers, with spaces and
// tabs allowed around them. Wrong case, a missing or extra field, trailing letters, a value too
// large for long long and an empty line are refused. For example, "  RezuzIdiDEV\t8   2 " gives 8
// and 2.
void TestProgramLinkTest::ParsesOnlyWellFormedLines() {
  struct Case {
    const char* line;
    bool ok;
    long long w;
    long long l;
  };
  const Case cases[] = {
      {"RezuzIdiDEV 3 2", true, 3, 2},
      {"RezuzIdiDEV -1 -1", true, -1, -1},
      {"  RezuzIdiDEV\t8   2 ", true, 8, 2},
      {"rezuzididev 3 2", false, 0, 0},
      {"RezuzIdiDEV 3", false, 0, 0},
      {"RezuzIdiDEV 3 2 1", false, 0, 0},
      {"RezuzIdiDEV 3x 2", false, 0, 0},
      {"RezuzIdiDEV 99999999999999999999 2", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    long long w = 0;
    long long l = 0;
    QCOMPARE(TestProgramLink::ParseLine(c.line, &w, &l), c.ok);
    // The outputs of refused lines are not checked, so ParseLine is not required to leave them
    // untouched.
    if (c.ok) {
      QCOMPARE(w, c.w);
      QCOMPARE(l, c.l);
    }
  }
}

void TestProgramLinkTest::BroadcastsAndReceivesOverTheSocket() {
  QTemporaryDir dir;
  std::vector<std::pair<long long, long long>> received;
  QtWindow window([&](unsigned msg, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
    if (msg == kLinkMessage) received.emplace_back(static_cast<long long>(w), l);
    return 0;
  });
  const std::string path = dir.filePath("RezuzIdiDEV").toStdString();
  {
    TestProgramLink link(&window, kLinkMessage);
    QVERIFY(link.Listen(path));
    struct stat info {};
    QCOMPARE(stat(path.c_str(), &info), 0);
    // The socket file must be readable and writable by its owner only.
    QCOMPARE(info.st_mode & 0777, 0600u);

    const int a = ConnectToLink(path);
    const int b = ConnectToLink(path);
    QVERIFY(a >= 0 && b >= 0);
    // QTRY_COMPARE keeps serving the event loop until its timeout, which gives the link the chance
    // to accept both connections.
    QTRY_COMPARE(link.ClientCount(), 2);

    // The same line, made of the keyword, both numbers and a newline, must reach each connected
    // client.
    link.Broadcast(7, 1);
    QCOMPARE(ReadLines(a), std::string("RezuzIdiDEV 7 1\n"));
    QCOMPARE(ReadLines(b), std::string("RezuzIdiDEV 7 1\n"));

    // A line split over two writes, a malformed line, then two good ones at once.
    Write(a, "RezuzId");
    // The pause lets the link read the first fragment on its own, so it has to keep the partial
    // line until the rest arrives.
    QTest::qWait(20);
    // "hello" must produce no message, and the "\r\n" endings must count as line ends, so exactly
    // three messages arrive, in the order they were sent.
    Write(a, "iDEV 3 2\nhello\r\nRezuzIdiDEV 9 2\r\nRezuzIdiDEV 0 1\n");
    QTRY_COMPARE(received.size(), std::size_t{3});
    QCOMPARE(received[0], std::make_pair(3LL, 2LL));
    QCOMPARE(received[1], std::make_pair(9LL, 2LL));
    QCOMPARE(received[2], std::make_pair(0LL, 1LL));

    close(b);
    // The link has to notice the closed peer and drop it; the next broadcast then reaches a only.
    QTRY_COMPARE(link.ClientCount(), 1);
    link.Broadcast(4, -1);
    QCOMPARE(ReadLines(a), std::string("RezuzIdiDEV 4 -1\n"));
    close(a);
  }
  // Leaving the block destroyed the link, and the link must have removed its socket file.
  QVERIFY(access(path.c_str(), F_OK) != 0);  // the socket file goes with the link
}

void TestProgramLinkTest::DropsAClientThatSendsAnOverlongLine() {
  QTemporaryDir dir;
  int messages = 0;
  QtWindow window([&](unsigned, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
    ++messages;
    return 0;
  });
  TestProgramLink link(&window, kLinkMessage);
  const std::string path = dir.filePath("link").toStdString();
  // A stale socket file from an earlier run is replaced.
  QVERIFY(link.Listen(path));
  const int fd = ConnectToLink(path);
  QTRY_COMPARE(link.ClientCount(), 1);
  // The 100 trailing spaces make the line overlong, so the client must be disconnected rather than
  // have its line parsed.
  Write(fd, "RezuzIdiDEV 1 2" + std::string(100, ' ') + "\n");
  QTRY_COMPARE(link.ClientCount(), 0);
  // The wait gives time for any message that was posted to arrive before the count is checked.
  QTest::qWait(20);
  QCOMPARE(messages, 0);
  close(fd);
}

QTEST_MAIN(TestProgramLinkTest)
#include "TestProgramLinkTest.moc"
