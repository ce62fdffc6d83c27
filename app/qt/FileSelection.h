// Choosing the firmware files: a file dialog per role (and for the partition table),
// the refusal of files no session could use and the MD5 check of ".md5" packages
// when they are chosen or dropped, dropping files by name, the binary size, and the
// decompression of ".gz"/".tgz" files when a run starts. Works on the file rows and the Pit tab; log lines go to the window as
// UM_LOG reports. GUI thread only.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <string>

#include "app/RunChoices.h"
#include "app/qt/MainWidgets.h"
#include "platform/Window.h"

namespace kivo::gui {

// The row whose file dialog is asked for: an ImageRole, or kPitRow.
constexpr int kPitRow = kRoleCount;

class FileSelection : public QObject {
  Q_OBJECT

 public:
  // Shows the open-file dialog of a row with its filter; an empty path: cancelled.
  using Chooser = std::function<QString(int row, const QString& filter)>;
  using BusySetter = std::function<void(bool busy)>;

  FileSelection(const MainWidgets& widgets, platform::Window* window, Chooser chooser,
                BusySetter setBusy, QObject* parent = nullptr);

  // The Qt filter of a row's file dialog (both letter cases of every pattern).
  static QString FilterOf(int row);
  // The default chooser: a modal QFileDialog owned by parent.
  static Chooser DialogChooser(QWidget* parent);

  // A chosen or dropped role file that the sessions could not use (see
  // CheckRoleFile) is refused at once: its reason in a box and the log, the row
  // cleared.
  void OnRoleButton(int role);
  void OnPitButton();
  void OnDrop(const QStringList& paths);
  // Verifies a ".md5" package with progress lines; on failure logs why and shows
  // the error box. Returns whether it is valid.
  bool CheckSelectedPackage(const QString& path);
  void UpdateBinarySize();
  // Decompresses the selected ".gz" and ".tgz" files (in role order) next to
  // themselves and names the results in the path boxes; a result whose name ends in
  // md5 has its MD5 checked as a chosen one would. False, with the reason in a box
  // and the log, at the first decompression that failed or was cancelled (its row
  // cleared, unless its output is complete) or MD5 check that failed (row cleared).
  bool PrepareCompressedImages(const RunChoices& choices);

  // Shows reason in a box (with kRefusalCaption) and as a log line.
  void Refuse(const std::string& reason);

  static constexpr int kPauseAfterCheckMs = 1000;
  static constexpr const char* kRefusalCaption = "Kivo Downloader";

 private:
  void Log(const char* text);
  void ClearRow(int role);
  // CheckRoleFile; refused: Refuse and the row cleared.
  bool AcceptRoleFile(int role, const QString& path);
  void PauseServingMessages(int ms);

  const MainWidgets& m_widgets;
  platform::Window* m_window;
  Chooser m_chooser;
  BusySetter m_setBusy;
};

}  // namespace kivo::gui
