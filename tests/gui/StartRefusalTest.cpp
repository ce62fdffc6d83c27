// Selections no run can succeed with, refused by the window before any device
// hears of them: a role file that lists no image or is of a kind the sessions
// cannot read is refused when it is chosen; at Start a ticked role without a file,
// a cancelled or failed decompression, an unusable packet size and Re-Partition
// without a table are refused with a box and a log line naming role and reason,
// and the simulated phone's own record shows that no request reached it.
#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <zlib.h>

#include <atomic>
#include <functional>
#include <thread>

#include <unistd.h>

#include "PhoneProcess.h"
#include "WindowFixture.h"
#include "app/qt/FileRowsPanel.h"
#include "app/qt/OptionsTab.h"
#include "app/qt/SlotPanelView.h"
#include "archive/CGunzipDlg.h"
#include "session/DownloadSession.h"
#include "session/DownloadSettings.h"

using namespace kivo;
using namespace kivo::gui;
using kivo::test::DropFiles;
using kivo::test::IniWith;
using kivo::test::PhoneProcess;
using kivo::test::WindowFixture;

namespace {

constexpr int kPhoneEndMs = 30000;

QString WriteFile(const QString& path, const QByteArray& data) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() ? path : QString();
}

// data as gzip members of memberBytes each: a cancel is seen between members.
QString WriteGzip(const QString& path, const QByteArray& data, qsizetype memberBytes) {
  QFile::remove(path);
  for (qsizetype at = 0; at < data.size(); at += memberBytes) {
    gzFile out = gzopen(QFile::encodeName(path).constData(), "ab");
    if (out == nullptr) return QString();
    const QByteArray part = data.mid(at, memberBytes);
    gzwrite(out, part.constData(), static_cast<unsigned>(part.size()));
    gzclose(out);
  }
  return path;
}

QByteArray Package(WindowFixture& f, int imageBytes) {
  QByteArray image(imageBytes, 0);
  for (int i = 0; i < image.size(); i += 512) image[i] = static_cast<char>(i / 512);
  return kivo::test::TarOf(f.Folder(), "boot.img", image);
}

void Choose(WindowFixture& f, int role, const QString& path) {
  f.QueueChoice(path);
  f.W().files->Button(role)->click();
}


// Clicks Cancel as soon as the decompression dialog shows.
void CancelTheDecompression() {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll] {
    auto* dialog = qobject_cast<CGunzipDlg*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    poll->deleteLater();
    poll->stop();
    dialog->findChild<QPushButton*>("gunzipCancel")->click();
  });
  poll->start(0);
}

using Setup = std::function<void(WindowFixture&)>;

}  // namespace

class StartRefusalTest : public QObject {
  Q_OBJECT

 private slots:
  void RefusedWhenChosen_data();
  void RefusedWhenChosen();
  void RefusedAtStartBeforeAnyPhoneIsTouched_data();
  void RefusedAtStartBeforeAnyPhoneIsTouched();
  void AnAnalysisFailureShowsARedPanelWithItsReason();
};

void StartRefusalTest::RefusedWhenChosen_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<bool>("dropped");
  QTest::addColumn<QString>("reason");
  const QByteArray zeros(10 * 1024 * 1024, 0);
  QTest::newRow("zero-filled tar") << "AP_zero.tar" << zeros << false << "AP: AP_zero.tar lists no image";
  QTest::newRow("zero-filled tar, dropped")
      << "AP_zero.tar" << zeros << true << "AP: AP_zero.tar lists no image";
  QTest::newRow("unsupported kind")
      << "AP_x.img" << QByteArray("image") << false
      << "AP: AP_x.img is not a file the station can write (the name must end in tar, bin, "
         "md5 or smd)";
}

void StartRefusalTest::RefusedWhenChosen() {
  QFETCH(QString, name);
  QFETCH(QByteArray, content);
  QFETCH(bool, dropped);
  QFETCH(QString, reason);
  WindowFixture f(IniWith(""));
  const QString good = f.File("AP_good.tar");
  QVERIFY(!WriteFile(good, Package(f, 4096)).isEmpty());
  Choose(f, ROLE_AP, good);
  QCOMPARE(f.W().files->Path(ROLE_AP), good);

  const QString bad = WriteFile(f.File(name), content);
  if (dropped) {
    f.Window().show();
    DropFiles(&f.Window(), {bad});
  } else {
    Choose(f, ROLE_AP, bad);
  }
  QCOMPARE(f.Boxes().Texts(), std::vector<std::string>{reason.toStdString()});
  QVERIFY(f.LogLines().contains("<OSM> " + reason));
  QCOMPARE(f.W().files->Path(ROLE_AP), QString());  // the earlier file is gone too
  QVERIFY(!f.W().files->IsTicked(ROLE_AP));
  QVERIFY(f.W().start->isEnabled());
}

void StartRefusalTest::RefusedAtStartBeforeAnyPhoneIsTouched_data() {
  QTest::addColumn<QString>("ini");
  QTest::addColumn<Setup>("setup");
  QTest::addColumn<QString>("reason");
  QTest::addColumn<bool>("rowCleared");
  QTest::addColumn<QString>("logged");  // the log line when it is not the reason
  const QString plain = IniWith("");
  QTest::newRow("ticked role without a file")
      << plain << Setup([](WindowFixture& f) { f.W().files->SetTicked(ROLE_CSC, true); })
      << "Start refused: CSC is ticked but no file is chosen" << true << QString();
  QTest::newRow("cancelled decompression")
      << plain << Setup([](WindowFixture& f) {
           Choose(f, ROLE_AP, WriteGzip(f.File("AP_big.tgz"), Package(f, 32 << 20), 64 << 10));
           CancelTheDecompression();
         })
      << "AP: AP_big.tgz was not decompressed (gunzip canceled)" << true << QString();
  QTest::newRow("truncated gzip")
      << plain << Setup([](WindowFixture& f) {
           const QString path = WriteGzip(f.File("AP_cut.tar.gz"), Package(f, 1 << 20), 1 << 30);
           QFile file(path);
           QVERIFY(file.resize(file.size() / 2));
           Choose(f, ROLE_AP, path);
         })
      << "AP: AP_cut.tar.gz was not decompressed (" << true << QString();
  QTest::newRow("packet size not a power of two")
      << IniWith("PacketSize=12000") << Setup([](WindowFixture& f) {
           Choose(f, ROLE_AP, WriteFile(f.File("AP_ok.tar"), Package(f, 4096)));
         })
      << "Start refused: [Kivo.ini] PacketSize is not 2^n Byte, 12000" << false << QString();
  QTest::newRow("Re-Partition without a table")
      << plain << Setup([](WindowFixture& f) {
           Choose(f, ROLE_AP, WriteFile(f.File("AP_ok.tar"), Package(f, 4096)));
           f.W().options->SetTicked(kRePartition, true);
         })
      << "Start refused: Re-Partition is ticked but no partition table (.pit) file is chosen"
      << false << QString();
  QTest::newRow("corrupted .md5 package, compressed")
      << plain << Setup([](WindowFixture& f) {
           const QByteArray payload = Package(f, 4096);
           QByteArray digest = QCryptographicHash::hash(payload, QCryptographicHash::Md5).toHex();
           digest[0] = digest[0] == '0' ? '1' : '0';
           Choose(f, ROLE_AP, WriteGzip(f.File("AP_x.tar.md5.gz"),
                                        payload + digest + "  AP_x.tar\n", 1 << 30));
         })
      << "md5 error! Binary is invalid" << true << "AP_x.tar.md5 is invalid.";
}

void StartRefusalTest::RefusedAtStartBeforeAnyPhoneIsTouched() {
  QFETCH(QString, ini);
  QFETCH(Setup, setup);
  QFETCH(QString, reason);
  QFETCH(bool, rowCleared);
  QFETCH(QString, logged);
  auto f = std::make_unique<WindowFixture>(ini);
  QTemporaryDir records;  // outlives the window's folder
  const QString record = records.filePath("phone.json");
  PhoneProcess phone(f->ListeningPort(), 91, {}, record);
  QTRY_VERIFY(f->W().Panel(0)->IsConnected());
  setup(*f);
  const std::size_t boxesBefore = f->Boxes().Texts().size();

  f->W().start->click();
  QVERIFY(!f->Window().IsRunInProgress());
  const auto boxes = f->Boxes().Texts();
  QCOMPARE(boxes.size(), boxesBefore + 1);
  QVERIFY2(QString::fromStdString(boxes.back()).startsWith(reason), boxes.back().c_str());
  QCOMPARE(f->LogLines().filter("<OSM> " + (logged.isEmpty() ? reason : logged)).size(), 1);
  QVERIFY(f->LogLines().filter("File analysis").isEmpty());
  QCOMPARE(f->W().files->Path(ROLE_AP).isEmpty(), rowCleared);
  QVERIFY(f->W().start->isEnabled());

  // The station lets the phone go: its record shows that nothing was asked of it.
  f.reset();
  const QJsonObject seen = phone.Record(kPhoneEndMs);
  QVERIFY(!seen.isEmpty());
  QCOMPARE(seen["handshake"].toObject()["seen"].toString(), QString());
  QCOMPARE(seen["requests"].toArray().size(), 0);
  QCOMPARE(seen["data_bytes"].toInt(), 0);
}

// The sessions' own guard, for a file that changed after Start's check: a session
// that fails in file analysis turns its panel red and logs why, like any failure.
void StartRefusalTest::AnAnalysisFailureShowsARedPanelWithItsReason() {
  WindowFixture f(IniWith(""));
  const int client = kivo::test::ConnectFrom(93, f.ListeningPort());
  QVERIFY(client >= 0);
  QTRY_VERIFY(f.W().Panel(0)->IsConnected());
  const int station = kivo::test::StationSideOf(client);
  QVERIFY(station >= 0);
  DownloadSettings settings;
  settings.RoleSelected[ROLE_AP] = 1;
  settings.RolePath[ROLE_AP] = WriteFile(f.File("AP_zero.tar"), QByteArray(1 << 20, 0)).toStdString();
  DownloadSession session(&f.Window().Window(), station, 16384, 0);
  session.ApplySettings(settings);

  std::atomic<int> analysed{-1};
  std::thread worker([&] { analysed = session.FileAnalysis() ? 1 : 0; });
  QTRY_VERIFY(analysed.load() >= 0);  // serves the session's reports meanwhile
  worker.join();
  QCOMPARE(analysed.load(), 0);
  f.Window().RefreshPanels();
  QCOMPARE(f.W().Panel(0)->Picture(), PanelPicture::kFailed);
  QCOMPARE(f.W().Panel(0)->Caption(), QString("FAIL!"));
  QCOMPARE(f.LogLines().filter("<ID:0/093> Fail : No image in the file").size(), 1);
  ::close(client);
}

QTEST_MAIN(StartRefusalTest)
#include "StartRefusalTest.moc"
