// netkivo3: the station's main window. Starts the Qt application, shows the window
// and ends the process when it closes; a close during a run ends the process at
// once, without waiting for the running sessions.
#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BuildVersion.h"
#include "app/qt/CKivo3Dlg.h"
#include "app/qt/QtAlerts.h"

namespace {

// Printed to stdout by --help and -h.
constexpr const char* kUsage =
    "usage: netkivo3 [--auto-start N] [FILE...]\n"
    "       netkivo3 --help | --version\n"
    "\n"
    "The NetKivo3 station window: phones in download mode connect over TCP, each\n"
    "takes a slot, and Start writes the chosen firmware into all of them at once.\n"
    "\n"
    "  --auto-start N  start a run as soon as N devices (1 to 8) are connected; \"-\"\n"
    "                  (the default) never starts by itself\n"
    "  FILE...         firmware packages, taken as if dropped on the window: a .tar or\n"
    "                  .md5 package whose name starts with BL, AP (or ALL), CP or CSC\n"
    "                  fills that row (.md5 packages are checked first)\n"
    "\n"
    "Reads NetKivo3.ini from the current directory. Listens for a test program on\n"
    "the Unix socket RezuzIdiDEV in $XDG_RUNTIME_DIR (or /tmp); see the README.\n"
    "Right-click the window for \"NetKivo3 (A)...\", the about box.\n"
    "Exit codes: 0 closed, 18 another instance is running, 255 the test program\n"
    "socket could not be opened, 2 bad options.\n";

}  // namespace

// Options are read before QApplication is built, so --help, --version and bad options exit without
// starting Qt. A lone "-" counts as a file, and any other argument that starts with '-' is refused
// with 2. --auto-start takes the next argument whatever it is; its value is checked only after
// Initialize.
int main(int argc, char** argv) {
  QString autoStart;
  QStringList files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("netkivo3 %s\n", KIVO_VERSION_TEXT);
      return 0;
    }
    if (std::strcmp(argv[i], "--auto-start") == 0) {
      if (i + 1 >= argc) {
        std::fputs("netkivo3: --auto-start needs N (see --help)\n", stderr);
        return 2;
      }
      autoStart = QString::fromLocal8Bit(argv[++i]);
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "netkivo3: unknown option \"%s\" (see --help)\n", argv[i]);
      return 2;
    } else {
      files << QString::fromLocal8Bit(argv[i]);
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("NetKivo3");

  kivo::gui::QtAlerts alerts;
  kivo::gui::CKivo3Dlg window({});
  alerts.SetOwner(&window);
  // The window ends the event loop with its own exit code through QuitRequested.
  QObject::connect(&window, &kivo::gui::CKivo3Dlg::QuitRequested, &app,
                   [](int code) { QCoreApplication::exit(code); });
  // When Initialize fails, the window is not shown and no files are opened, but the event loop is
  // still entered.
  if (window.Initialize()) {
    if (!autoStart.isEmpty() && !window.SetAutoStart(autoStart)) {
      std::fputs("netkivo3: --auto-start expects - or 1 to 8\n", stderr);
      return 2;
    }
    // Relative paths are made absolute against the current directory before the files are handed
    // to the window.
    for (QString& file : files) file = QFileInfo(file).absoluteFilePath();
    window.show();
    window.OpenFiles(files);
  }
  const int code = QApplication::exec();
  // A run still in progress at exit skips destructors and any waiting. Output is flushed by hand
  // first, because std::_Exit does not flush stdio buffers.
  if (window.IsRunInProgress()) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
