// A main window for a test: its own ini file, runtime folder (lock file, test
// program socket), device records ($XDG_STATE_HOME) and current files in a
// temporary folder, message boxes recorded instead of shown, file dialogs answered
// from a queue, and helpers for loopback "devices" and the window's texts. GUI thread
// only, except the box recorder.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/qt/CKivo3Dlg.h"

namespace kivo::test {

// Records platform::ShowMessageBox calls while it lives (from any thread).
class BoxRecorder {
 public:
  BoxRecorder();
  ~BoxRecorder();
  // (text, caption) of every box so far.
  std::vector<std::pair<std::string, std::string>> Boxes() const;
  std::vector<std::string> Texts() const;

 private:
  mutable std::mutex m_lock;
  std::vector<std::pair<std::string, std::string>> m_boxes;
};

class WindowFixture {
 public:
  // iniText: the NetKivo3.ini to write; a null QString writes none.
  explicit WindowFixture(const QString& iniText,
                         gui::CKivo3Dlg::Options options = gui::CKivo3Dlg::Options());
  ~WindowFixture();

  gui::CKivo3Dlg& Window() { return *m_window; }
  // Destroys the window now (as the fixture's end would), whatever it is doing.
  void DestroyWindow() { m_window.reset(); }
  const gui::MainWidgets& W() const { return m_window->Widgets(); }
  BoxRecorder& Boxes() { return m_boxes; }
  QString Folder() const { return m_dir.path(); }
  QString File(const QString& name) const { return m_dir.filePath(name); }
  std::string RuntimeFolder() const { return m_runtime; }
  // The next path the file dialog "chooses" (an empty one cancels).
  void QueueChoice(const QString& path) { m_choices.push_back(path); }
  // The rows the file dialogs were opened for, in order.
  const std::vector<int>& ChooserRows() const { return m_rows; }

  // The log view's lines.
  QStringList LogLines() const;
  int ListeningPort() const;

 private:
  QTemporaryDir m_dir;
  std::string m_runtime;
  BoxRecorder m_boxes;
  std::deque<QString> m_choices;
  std::vector<int> m_rows;
  std::unique_ptr<gui::CKivo3Dlg> m_window;
};

// A window whose ini file has this [Option] text (and the usual Title), listening
// on a free port.
QString IniWith(const QString& optionLines, const QString& extraSections = QString());

// The bytes of a tar package that holds one image, imageName with image (made
// with tar in a scratch folder under folder); empty on failure.
QByteArray TarOf(const QString& folder, const QString& imageName, const QByteArray& image);
// A one-image package (boot.img of imageBytes patterned bytes) written as name in
// folder.
bool WriteBootPackage(const QString& folder, const QString& name, int imageBytes);

// Drops local files on window as a drag manager delivers them: an entry, then the
// drop.
void DropFiles(QWidget* window, const QStringList& paths);

// A TCP connection to the station from 127.0.0.<lastOctet>; -1 on failure.
int ConnectFrom(int lastOctet, int port);
// A client of the test program link at path; -1 on failure.
int ConnectToLink(const std::string& path);
// What arrived on fd within about a second, up to and including the count-th line
// end, serving the GUI loop meanwhile.
std::string ReadLines(int fd, int count = 1);
// The station's end of a connection the test opened (searches this process's
// descriptors); -1 when not found.
int StationSideOf(int clientFd);

}  // namespace kivo::test
