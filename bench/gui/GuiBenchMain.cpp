// kivo_bench_gui: eight simulated phones (netkivo3-phone --discard) flashed with a
// raw image through the Qt window (offscreen) and through netkivo3-cli, beside raw
// stop-and-wait pairs moving the same bytes, all in one run (see --help). Prints
// one machine-readable line per measure for bench/gui/run.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

#include "PhoneClock.h"
#include "RunLog.h"
#include "bench/support/Median.h"
#include "RawPairs.h"
#include "app/qt/CKivo3Dlg.h"
#include "app/qt/FileRowsPanel.h"
#include "app/qt/LogView.h"
#include "app/qt/OptionsTab.h"
#include "platform/File.h"

namespace {

constexpr const char kHelp[] =
    "Usage: kivo_bench_gui [--mib N] [--reps N] [--phones N]\n"
    "\n"
    "Flashes a sparse raw image into simulated phones that check sizes only, once\n"
    "through the NetKivo3 window (offscreen, auto-start at the last phone) and once\n"
    "through netkivo3-cli, and moves as many bytes with raw stop-and-wait pairs at the\n"
    "same packet size (16 KiB unless --packet says): once resending one cached buffer\n"
    "(raw), once sending the image itself with sendfile (raw_image). Both front ends are\n"
    "timed alike, from\n"
    "the phones' summaries: the first phone's first block to the last phone's last\n"
    "answered packet, the span the raw pairs' time covers (the pairs start 10 ms apart,\n"
    "as the station's workers do). Prints\n"
    "  window SECONDS\n  console SECONDS\n  raw SECONDS\n  raw_image SECONDS\n  mib MIB\n"
    "(the median of --reps runs each, the four measures alternating round by round).\n"
    "\n"
    "  --mib N     bytes moved in all, in MiB, split over the phones (default 512)\n"
    "  --phones N  phone count, 1 to 8 (default 8)\n"
    "  --packet N  packet size in bytes, a power of two from 4096 to 8388608 (default 16384)\n"
    "  --reps N    timed runs per measure, the median counts (default 1)\n";

std::uint32_t g_packet = 16384;  // set once from the options, before any run
constexpr int kRunLimitMs = 600000;
// The connection manager resumes a run's workers this far apart, in slot order, so
// the front ends' phones begin their blocks that far apart; the raw pairs beside
// them start the same way, and the ratio compares the work per packet.
constexpr unsigned kWorkerStaggerMs = 10;

// The simulated phones of one run and the summaries they write.
struct Phones {
  std::vector<std::unique_ptr<QProcess>> processes;
  std::vector<QString> summaries;
};

// Serves this thread's events until one arrives or ms pass. It must block: a loop
// that spins (processEvents with a time limit does not wait) keeps a processor
// awake and so speeds up the very stop-and-wait transfers it times, which made the
// front ends look several times faster than the raw pairs timed without it.
void ServeEvents(int ms) {
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(ms);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

Phones StartPhones(int port, int count, const QString& imageName, const QTemporaryDir& dir) {
  Phones phones;
  for (int i = 0; i < count; ++i) {
    auto phone = std::make_unique<QProcess>();
    const QString summary = dir.filePath(QString("phone-%1.json").arg(i));
    phone->setProgram(KIVO_PHONE_PATH);
    phone->setArguments({"--port", QString::number(port), "--source",
                         QString("127.0.0.%1").arg(60 + i), "--discard", "--partition",
                         "IMAGE:" + imageName + ":1", "--summary", summary, "--timeout",
                         "120000"});
    phone->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    phone->start();
    phones.processes.push_back(std::move(phone));
    phones.summaries.push_back(summary);
  }
  return phones;
}

// Waits for every phone to end; their block phase in seconds when all passed,
// negative otherwise.
double PhonesPassed(Phones& phones) {
  bool ok = true;
  for (auto& p : phones.processes) {
    if (p->state() != QProcess::NotRunning) p->waitForFinished(60000);
    ok = ok && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
  }
  return ok ? bench::BlockPhaseSeconds(phones.summaries) : -1;
}

// One run through the window; negative seconds on failure.
double FlashThroughWindow(const QString& image, int phones) {
  QTemporaryDir dir;
  const QString ini = dir.filePath("NetKivo3.ini");
  QFile file(ini);
  if (!file.open(QIODevice::WriteOnly)) return -1;
  file.write("[Option]\nTitle=Bench\nMultiPort=ON\nTcpPort=0\nPacketSize=" +
             QByteArray::number(g_packet) + "\n[APOption]\nAutoReboot=0\nFResetTime=0\n");
  file.close();
  QDir().mkpath(dir.filePath("run"));

  kivo::gui::CKivo3Dlg::Options options;
  options.iniPath = ini.toStdString();
  options.runtimeFolder = dir.filePath("run").toStdString();
  options.chooser = [&](int, const QString&) { return image; };
  kivo::gui::CKivo3Dlg window(options);
  if (!window.Initialize()) return -1;
  const kivo::gui::MainWidgets& w = window.Widgets();
  w.files->Button(kivo::ROLE_BL)->click();
  w.options->SetAutoStartText(QString::number(phones));

  bench::RunLog log;
  QObject::connect(w.log->document(), &QTextDocument::contentsChange, &window,
                   [&](int, int, int) {
                     // The line just ended is the one before the empty last block.
                     const QTextBlock last = w.log->document()->lastBlock().previous();
                     if (last.isValid()) log.Feed(last.text());
                   });
  Phones list = StartPhones(window.Manager()->ListeningPort(), phones,
                            QFileInfo(image).fileName(), dir);
  QElapsedTimer limit;
  limit.start();
  while (!log.Completed() && limit.elapsed() < kRunLimitMs) {
    ServeEvents(50);
  }
  const double seconds = PhonesPassed(list);
  return log.AllPassed(phones) && log.Closes() == phones ? seconds : -1;
}

// One run through netkivo3-cli; negative seconds on failure.
double FlashThroughConsole(const QString& image, int phones) {
  QTemporaryDir dir;
  QProcess cli;
  cli.setWorkingDirectory(dir.path());
  cli.setProgram(KIVO_CLI_PATH);
  cli.setArguments({"--slots", "8", "--port", "0", "--bl", image, "--start-at",
                    QString::number(phones), "--no-auto-reboot", "--no-reset-time",
                    "--packet-size", QString::number(g_packet)});
  cli.setProcessChannelMode(QProcess::SeparateChannels);
  bench::RunLog log;
  Phones list;
  QByteArray pending;
  QObject::connect(&cli, &QProcess::readyReadStandardOutput, [&] {
    pending += cli.readAllStandardOutput();
    for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
      const QString line = QString::fromUtf8(pending.left(end));
      pending.remove(0, end + 1);
      log.Feed(line);
      const qsizetype at = line.indexOf("Listening on port ");
      if (at >= 0 && list.processes.empty()) {
        const int port = line.mid(at + 18).section(',', 0, 0).toInt();
        list = StartPhones(port, phones, QFileInfo(image).fileName(), dir);
      }
    }
  });
  cli.start();
  if (!cli.waitForStarted()) return -1;
  QElapsedTimer limit;
  limit.start();
  while (cli.state() != QProcess::NotRunning && limit.elapsed() < kRunLimitMs) {
    ServeEvents(50);
  }
  cli.waitForFinished(1000);
  const double seconds = PhonesPassed(list);
  return cli.exitCode() == 0 && log.AllPassed(phones) ? seconds : -1;
}

int Fail(const char* what) {
  std::fprintf(stderr, "kivo_bench_gui: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  long mib = 512;
  long phones = 8;
  long reps = 1;
  for (int i = 1; i < argc; ++i) {
    const QString a = argv[i];
    if (a == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (i + 1 >= argc) return Fail("missing value (see --help)");
    const long value = QString(argv[++i]).toLong();
    if (a == "--mib") mib = value;
    else if (a == "--phones") phones = value;
    else if (a == "--reps") reps = value;
    else if (a == "--packet") g_packet = static_cast<std::uint32_t>(value);
    else return Fail("unknown option (see --help)");
  }
  const bool powerOfTwo = g_packet >= 4096 && g_packet <= (8u << 20) && (g_packet & (g_packet - 1)) == 0;
  if (mib <= 0 || phones < 1 || phones > 8 || reps < 1 || !powerOfTwo) {
    return Fail("bad values (see --help)");
  }
  QApplication app(argc, argv);

  QTemporaryDir work;
  const QString image = work.filePath("image.bin");
  const std::uint64_t perPhone =
      (static_cast<std::uint64_t>(mib) << 20) / static_cast<std::uint64_t>(phones) / g_packet * g_packet;
  {
    const int fd = open(QFile::encodeName(image).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(perPhone)) != 0) return Fail("cannot make the image");
    close(fd);
  }

  platform::File imageFile;
  if (!imageFile.OpenRead(QFile::encodeName(image).toStdString())) return Fail("cannot open the image");
  std::vector<double> windows, consoles, raws, rawImages;
  for (long rep = 0; rep < reps; ++rep) {
    // Alternate which front end goes first, so that a load that comes and goes on
    // the machine does not always fall on the same one.
    double w = -1, c = -1;
    if (rep % 2 == 0) {
      w = FlashThroughWindow(image, static_cast<int>(phones));
      c = FlashThroughConsole(image, static_cast<int>(phones));
    } else {
      c = FlashThroughConsole(image, static_cast<int>(phones));
      w = FlashThroughWindow(image, static_cast<int>(phones));
    }
    if (w < 0) return Fail("flashing through the window failed");
    if (c < 0) return Fail("flashing through netkivo3-cli failed");
    const double r =
        bench::RunRawPairs(static_cast<int>(phones), g_packet, perPhone, kWorkerStaggerMs);
    if (r < 0) return Fail("the raw pairs failed");
    const double ri = bench::RunRawPairs(static_cast<int>(phones), g_packet, perPhone,
                                         kWorkerStaggerMs, imageFile.Descriptor());
    if (ri < 0) return Fail("the raw pairs sending the image failed");
    windows.push_back(w);
    consoles.push_back(c);
    raws.push_back(r);
    rawImages.push_back(ri);
  }
  const double window = kivo::bench::Median(windows), console = kivo::bench::Median(consoles),
               raw = kivo::bench::Median(raws), rawImage = kivo::bench::Median(rawImages);
  const double movedMib = static_cast<double>(perPhone) * static_cast<double>(phones) / 1048576.0;
  std::printf("window %.6f\nconsole %.6f\nraw %.6f\nraw_image %.6f\nmib %.1f\n", window, console,
              raw, rawImage, movedMib);
  return 0;
}
