// The decompression dialog with real gzip files: it closes by itself when the
// worker is done, and a Cancel waits for the worker while serving its progress.
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <zlib.h>

#include <memory>

#include "archive/CGunzipDlg.h"

using kivo::gui::CGunzipDlg;

namespace {

// Writes data gzip-compressed to path (members of memberBytes each).
bool WriteGzip(const QString& path, const QByteArray& data, int level, qsizetype memberBytes) {
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return false;
  for (qsizetype at = 0; at < data.size(); at += memberBytes) {
    const QByteArray part = data.mid(at, memberBytes);
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    QByteArray packed(static_cast<int>(deflateBound(&s, static_cast<uLong>(part.size()))), 0);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
    s.avail_in = static_cast<uInt>(part.size());
    s.next_out = reinterpret_cast<Bytef*>(packed.data());
    s.avail_out = static_cast<uInt>(packed.size());
    const int rc = deflate(&s, Z_FINISH);
    packed.resize(static_cast<qsizetype>(s.total_out));
    deflateEnd(&s);
    if (rc != Z_STREAM_END || out.write(packed) != packed.size()) return false;
  }
  return true;
}

QByteArray RandomBytes(qsizetype size) {
  QByteArray data(size, 0);
  QRandomGenerator gen(7);
  for (qsizetype i = 0; i < size; i += 4) {
    const quint32 v = gen.generate();
    std::memcpy(data.data() + i, &v, static_cast<std::size_t>(std::min<qsizetype>(4, size - i)));
  }
  return data;
}

}  // namespace

class CGunzipDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void SmallFileClosesByItselfWithOk();
  void CorruptInputStillClosesWithOk();
  void CancelWaitsForTheWorkerAndServesItsProgress();
  void DestroyedWhileTheWorkerWaitsInAProgressSend();
};

void CGunzipDlgTest::SmallFileClosesByItselfWithOk() {
  QTemporaryDir dir;
  const QByteArray data = RandomBytes(20000);
  const QString in = dir.filePath("a.tar.gz");
  const QString out = dir.filePath("a.tar");
  QVERIFY(WriteGzip(in, data, 6, data.size()));
  CGunzipDlg dialog(in.toStdString(), out.toStdString());
  QCOMPARE(dialog.CaptionText(), "gunzip " + in);
  QCOMPARE(dialog.Run(), CGunzipDlg::kOk);
  QCOMPARE(dialog.ProgressValue(), 100);
  QFile result(out);
  QVERIFY(result.open(QIODevice::ReadOnly));
  QCOMPARE(result.readAll(), data);
}

void CGunzipDlgTest::CorruptInputStillClosesWithOk() {
  QTemporaryDir dir;
  const QString in = dir.filePath("bad.gz");
  const QString out = dir.filePath("bad");
  QByteArray data = RandomBytes(5000);
  QVERIFY(WriteGzip(in, data, 6, data.size()));
  QFile file(in);
  QVERIFY(file.open(QIODevice::ReadWrite));
  file.seek(40);
  file.write("garbage-garbage-garbage");
  file.close();
  CGunzipDlg dialog(in.toStdString(), out.toStdString());
  QCOMPARE(dialog.Run(), CGunzipDlg::kOk);
  QVERIFY(!QFile::exists(out));
}

void CGunzipDlgTest::CancelWaitsForTheWorkerAndServesItsProgress() {
  QTemporaryDir dir;
  // One large member of incompressible data: a cancel must wait for all of it,
  // and the worker sends a progress report after every 32 KiB it reads.
  const QByteArray data = RandomBytes(24 * 1024 * 1024);
  const QString in = dir.filePath("big.tgz");
  const QString out = dir.filePath("big.tar");
  QVERIFY(WriteGzip(in, data, 1, data.size()));
  CGunzipDlg dialog(in.toStdString(), out.toStdString());
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
    if (dialog.ProgressValue() == 0) return;  // the worker is under way
    poll.stop();
    dialog.findChild<QPushButton*>("gunzipCancel")->click();
  });
  poll.start(1);
  QCOMPARE(dialog.Run(), CGunzipDlg::kCancel);
  QVERIFY(!QFile::exists(out));  // a cancelled decompression leaves no output
  QVERIFY(QFile::exists(in));
}

void CGunzipDlgTest::DestroyedWhileTheWorkerWaitsInAProgressSend() {
  QTemporaryDir dir;
  const QByteArray data = RandomBytes(24 * 1024 * 1024);
  const QString in = dir.filePath("big.tgz");
  QVERIFY(WriteGzip(in, data, 1, data.size()));
  auto dialog = std::make_unique<CGunzipDlg>(in.toStdString(), dir.filePath("big.tar").toStdString());
  dialog->show();
  QTRY_VERIFY(dialog->ProgressValue() > 0);
  // No more events are served from here: the worker's next progress send waits
  // for this thread while the dialog is destroyed. Destruction must not wait for
  // a worker that waits for it.
  dialog.reset();
  QVERIFY(QFile::exists(in));
}

QTEST_MAIN(CGunzipDlgTest)
#include "CGunzipDlgTest.moc"
