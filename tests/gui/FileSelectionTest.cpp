// Choosing firmware files: the MD5 check of ".md5" packages, dropping files by
// name, the binary size, and ".gz"/".tgz" files decompressed when a run starts.
#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <zlib.h>

#include "WindowFixture.h"
#include "app/qt/FileRowsPanel.h"
#include "app/qt/OptionsTab.h"
#include "app/qt/PitTab.h"
#include "app/qt/TestProgramLink.h"
#include "archive/CGunzipDlg.h"

using namespace kivo;
using namespace kivo::gui;
using kivo::test::IniWith;
using kivo::test::WindowFixture;

namespace {

// Gives an empty path when the file cannot be opened or the write is short, so a caller queuing
// the result queues an empty choice.
QString WriteFile(WindowFixture& f, const QString& name, const QByteArray& data) {
  const QString path = f.File(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) return QString();
  return path;
}

// A one-image tar package.
QString WriteTar(WindowFixture& f, const QString& name, const QByteArray& image = "image") {
  return WriteFile(f, name, kivo::test::TarOf(f.Folder(), "boot.img", image));
}

// A tar package with an md5sum trailer; broken: the trailer names another digest.
QString WritePackage(WindowFixture& f, const QString& name, bool broken = false) {
  const QByteArray payload = kivo::test::TarOf(f.Folder(), "boot.img", name.toUtf8());
  QByteArray digest = QCryptographicHash::hash(payload, QCryptographicHash::Md5).toHex();
  // Flips the first hex digit: '0' becomes '1' and any other digit becomes '0', so the trailer
  // never matches the payload.
  if (broken) digest[0] = digest[0] == '0' ? '1' : '0';
  // Drops the last four characters whatever their case, e.g. "fw2.TAR.MD5" gives "fw2.TAR".
  const QString inner = name.left(name.size() - 4);  // without ".md5"
  // The trailer is the hex digest, two spaces, the inner name and a newline, in the layout md5sum
  // writes.
  return WriteFile(f, name, payload + digest + "  " + inner.toUtf8() + "\n");
}

QString WriteGzip(WindowFixture& f, const QString& name, const QByteArray& data) {
  const QString path = f.File(name);
  // One gzip stream over all of data; the count gzwrite returns is not checked.
  gzFile out = gzopen(QFile::encodeName(path).constData(), "wb");
  if (out == nullptr) return QString();
  gzwrite(out, data.constData(), static_cast<unsigned>(data.size()));
  gzclose(out);
  return path;
}

// Drops paths on the window as a file manager would (the window is shown first).
void Drop(QWidget* window, const QStringList& paths) {
  window->show();
  kivo::test::DropFiles(window, paths);
}

}  // namespace

class FileSelectionTest : public QObject {
  Q_OBJECT

 private slots:
  void Md5CheckOnChoosingAndAFailureClearsTheRow();
  void DroppedFilesFillRowsByName();
  void BinarySizeOfTickedRows();
  void PitButtonTicksRePartition();
  void CompressedFilesAreDecompressedAtStart();
  void AStartRequestDuringTheDecompressionIsRefused();
};

void FileSelectionTest::Md5CheckOnChoosingAndAFailureClearsTheRow() {
  WindowFixture f(IniWith(""));
  const MainWidgets& w = f.W();
  const QString good = WritePackage(f, "fw.tar.md5");
  const QString bad = WritePackage(f, "fw2.TAR.MD5", true);  // the suffix ignores case

  f.QueueChoice(good);
  w.files->Button(ROLE_AP)->click();
  QCOMPARE(w.files->Path(ROLE_AP), good);
  QVERIFY(w.files->IsTicked(ROLE_AP));
  // The package holds only a tiny image, so its size rounds to 0.0 at one decimal of a megabyte.
  QCOMPARE(w.files->BinarySizeText(), QString("0.0MB"));
  QVERIFY(f.LogLines().contains("<OSM> Checking MD5 finished Sucessfully.."));
  QVERIFY(f.Boxes().Texts().empty());

  f.QueueChoice(bad);
  w.files->Button(ROLE_AP)->click();
  // A failed check clears the row entirely, so the good choice made before is lost as well.
  QCOMPARE(w.files->Path(ROLE_AP), QString());  // the earlier choice is gone too
  QVERIFY(!w.files->IsTicked(ROLE_AP));
  const QStringList log = f.LogLines();
  const int invalid = log.indexOf("<OSM> fw2.TAR.MD5 is invalid.");
  // Greater than zero, not just found: at least one log line comes before it.
  QVERIFY(invalid > 0);
  QCOMPARE(log.value(invalid + 1), QString("<OSM> End..."));
  QCOMPARE(f.Boxes().Boxes(), (std::vector<std::pair<std::string, std::string>>{
                                  {"md5 error! Binary is invalid", "Kivo Downloader"}}));
  QVERIFY(w.start->isEnabled());  // usable again after the failed check
}

void FileSelectionTest::DroppedFilesFillRowsByName() {
  WindowFixture f(IniWith(""));
  const MainWidgets& w = f.W();
  const QString bl = WriteTar(f, "BL_x.tar");
  const QString ap = WritePackage(f, "AP_x.tar.md5");
  const QString cp = WriteTar(f, "CP_x.tar");
  const QString csc = WritePackage(f, "CSC_x.tar.md5");
  const QString home = WritePackage(f, "HOME_CSC_x.tar.md5");
  Drop(&f.Window(), {bl, ap, cp, csc, home});
  QCOMPARE(w.files->Path(ROLE_BL), bl);
  QCOMPARE(w.files->Path(ROLE_AP), ap);
  QCOMPARE(w.files->Path(ROLE_CP), cp);
  QCOMPARE(w.files->Path(ROLE_CSC), csc);
  // HOME_CSC fits no role: it is left alone, its MD5 unchecked.
  QCOMPARE(f.LogLines().count("<OSM> Checking MD5 finished Sucessfully.."), 2);
  for (int role : {ROLE_BL, ROLE_AP, ROLE_CP, ROLE_CSC}) QVERIFY(w.files->IsTicked(role));
  QVERIFY(!w.files->IsTicked(ROLE_UMS));

  // ALL_ fills AP; names are case-sensitive; compressed files are not taken.
  const QString all = WriteTar(f, "ALL_y.tar");
  // ALL_y replaces the AP path, lowercase bl_y leaves BL alone, and AP_y.tar.gz is not taken, so
  // AP keeps the ALL_ file.
  Drop(&f.Window(), {all, WriteTar(f, "bl_y.tar"), WriteFile(f, "AP_y.tar.gz", "x")});
  QCOMPARE(w.files->Path(ROLE_AP), all);
  QCOMPARE(w.files->Path(ROLE_BL), bl);
}

void FileSelectionTest::BinarySizeOfTickedRows() {
  WindowFixture f(IniWith(""));
  const MainWidgets& w = f.W();
  f.QueueChoice(WriteTar(f, "a.tar", QByteArray(1048576, 'a')));
  w.files->Button(ROLE_AP)->click();
  f.QueueChoice(WriteTar(f, "c.tar", QByteArray(524288, 'c')));
  w.files->Button(ROLE_CSC)->click();
  // 1048576 + 524288 bytes is 1.5 MiB; the tar headers add too little to change the first decimal.
  QCOMPARE(w.files->BinarySizeText(), QString("1.5MB"));
  // A ticked row whose file has gone counts nothing.
  QVERIFY(QFile::remove(f.File("c.tar")));
  f.QueueChoice(WriteTar(f, "b.tar", QByteArray(524288, 'b')));
  w.files->Button(ROLE_CP)->click();
  QCOMPARE(w.files->BinarySizeText(), QString("1.5MB"));
}

void FileSelectionTest::PitButtonTicksRePartition() {
  WindowFixture f(IniWith(""));
  const MainWidgets& w = f.W();
  QVERIFY(!w.options->IsTicked(kRePartition));
  f.QueueChoice(f.File("table.pit"));
  w.pit->Button()->click();
  // Exactly one dialog opened, for the pit row.
  QCOMPARE(f.ChooserRows(), std::vector<int>{kPitRow});
  QCOMPARE(w.pit->Path(), f.File("table.pit"));
  QVERIFY(w.options->IsTicked(kRePartition));
  QVERIFY(FileSelection::FilterOf(kPitRow).startsWith("PIT File (*.pit *.xml"));
  // Cancelling a dialog changes nothing.
  w.pit->Button()->click();
  QCOMPARE(w.pit->Path(), f.File("table.pit"));
}

void FileSelectionTest::CompressedFilesAreDecompressedAtStart() {
  WindowFixture f(IniWith(""));
  const MainWidgets& w = f.W();
  const QByteArray package = kivo::test::TarOf(f.Folder(), "boot.img", QByteArray(100000, 'z'));
  const QByteArray raw(100000, 'r');
  // data refers to package or raw, which both outlive the array.
  const struct {
    int role;
    QString name;
    QString result;
    const QByteArray& data;
  } rows[] = {{ROLE_CSC, "a.tgz", "a.tar", package},
              {ROLE_AP, "b.tar.gz", "b.tar", package},
              {ROLE_CP, "c.bin.gz", "c.bin", raw}};
  // Each row in turn is written as gzip, queued as the next choice and chosen with its row's
  // button.
  for (const auto& row : rows) {
    f.QueueChoice(WriteGzip(f, row.name, row.data));
    w.files->Button(row.role)->click();
  }
  w.start->click();  // no device: the run starts and ends at once
  QTRY_VERIFY(f.LogLines().contains("<OSM> All threads completed. (succeed 0 / failed 0)"));
  // After the run each row points at the decompressed file: ".tgz" becomes ".tar" and ".gz" is
  // dropped. Its bytes equal the data before compression.
  for (const auto& row : rows) {
    QCOMPARE(w.files->Path(row.role), f.File(row.result));
    QFile out(f.File(row.result));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), row.data);
  }
}

void FileSelectionTest::AStartRequestDuringTheDecompressionIsRefused() {
  WindowFixture f(IniWith(""));
  // A 32 MiB image, mostly zeros, with one marker byte every 4096 bytes. Its size keeps the
  // decompression dialog up long enough for the timer below. The marker i / 4096 is cast to char,
  // so it repeats every 256 markers.
  QByteArray image(32 * 1024 * 1024, 0);
  for (int i = 0; i < image.size(); i += 4096) image[i] = static_cast<char>(i / 4096);
  f.QueueChoice(WriteGzip(f, "AP_big.tgz", kivo::test::TarOf(f.Folder(), "boot.img", image)));
  f.W().files->Button(ROLE_AP)->click();
  const int link = kivo::test::ConnectToLink(f.Window().Link()->Path());
  QVERIFY(link >= 0);
  // Once the decompression dialog is up, the test program asks for a start.
  bool asked = false;
  QTimer poll;
  // Polls every millisecond until the active modal widget is the decompression dialog. The asked
  // flag makes the line go out only once.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (asked || qobject_cast<CGunzipDlg*>(QApplication::activeModalWidget()) == nullptr) return;
    asked = true;
    const char line[] = "RezuzIdiDEV 0 2\n";
    // sizeof counts the terminating NUL, so one is subtracted to send only the text.
    QVERIFY(write(link, line, sizeof line - 1) == static_cast<ssize_t>(sizeof line - 1));
  });
  poll.start(1);
  f.W().start->click();
  QTRY_VERIFY(f.LogLines().contains("<OSM> All threads completed. (succeed 0 / failed 0)"));
  QVERIFY(asked);
  const QStringList log = f.LogLines();
  // Exactly one refusal and one completion: the refused request started no second run.
  QCOMPARE(log.count("<OSM> Start request ignored: the window is busy with the files."), 1);
  QCOMPARE(log.count("<OSM> All threads completed. (succeed 0 / failed 0)"), 1);
  // The AP row now names the decompressed tar, not the ".tgz" chosen.
  QCOMPARE(f.W().files->Path(ROLE_AP), f.File("AP_big.tar"));
  close(link);
}

QTEST_MAIN(FileSelectionTest)
#include "FileSelectionTest.moc"
