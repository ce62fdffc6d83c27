// netkivo3: the station's main window. Starts the Qt application, shows the window
// and ends the process when it closes; a close during a run ends the process at
// once, without waiting for the running sessions.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/qt/CKivo3Dlg.h"
#include "app/qt/QtAlerts.h"

namespace {

constexpr const char* kUsage =
    "usage: netkivo3 [--help]\n"
    "\n"
    "The NetKivo3 station window: phones in download mode connect over TCP, each\n"
    "takes a slot, and Start writes the chosen firmware into all of them at once.\n"
    "\n"
    "Reads NetKivo3.ini from the current directory. Listens for a test program on\n"
    "the Unix socket RezuzIdiDEV in $XDG_RUNTIME_DIR (or /tmp); see the README.\n"
    "Right-click the window for \"NetKivo3 (A)...\", the about box.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("NetKivo3");

  kivo::gui::QtAlerts alerts;
  kivo::gui::CKivo3Dlg window({});
  alerts.SetOwner(&window);
  QObject::connect(&window, &kivo::gui::CKivo3Dlg::QuitRequested, &app,
                   [](int code) { QCoreApplication::exit(code); });
  if (window.Initialize()) window.show();
  const int code = QApplication::exec();
  if (window.IsRunInProgress()) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
