/*
 * Fills the file rows and the Pit path from an injected chooser or from dropped files.
 * AcceptRoleFile refuses files that CheckRoleFile rejects, and ".md5" packages are verified by
 * CheckSelectedPackage while the window is busy. After a role row changes, UpdateBinarySize sums
 * the sizes of the ticked files, except when a UMS file is chosen by button. At run start,
 * PrepareCompressedImages decompresses the selected compressed files in role order, points each
 * row at its output and stops at the first failure. Log lines go to the window as UM_LOG reports
 * through SendLogLine.
 */
#include "app/qt/FileSelection.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include <optional>
#include <string>

#include "app/RunReadiness.h"
#include "app/qt/FileRowsPanel.h"
#include "app/qt/LogView.h"
#include "app/qt/OptionsTab.h"
#include "app/qt/PitTab.h"
#include "app/qt/WindowReports.h"
#include "archive/CGunzipDlg.h"
#include "archive/DecompressedName.h"
#include "firmware/PackageMd5.h"
#include "firmware/PackageMd5Log.h"
#include "platform/Alerts.h"
#include "session/DownloadSettings.h"

namespace kivo::gui {
namespace {

// One file-dialog filter: its caption and the lower-case patterns that FilterOf doubles into upper
// case.
struct RowFilter {
  const char* name;
  const char* patterns;  // space-separated, lower case
};

// Indexed by row: the five roles, then the partition table.
constexpr RowFilter kFilters[] = {
    {"BL File", "*.tar *.md5 *.gz *.tgz"},
    {"AP File", "*.tar *.md5 *.smd *.gz *.tgz"},
    {"CP File", "*.bin *.tar *.md5 *.smd *.gz *.tgz"},
    {"CSC File", "*.tar *.md5 *.gz *.tgz"},
    {"UMS File", "*.tar *.md5 *.gz *.tgz"},
    {"PIT File", "*.pit *.xml"},
};

// The suffix has no dot, so any name ending in those letters matches, whatever their case.
bool EndsWithNoCase(const QString& text, const char* suffix) {
  return text.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// Converts to the local 8-bit file-name encoding that the std::string file APIs here take.
std::string FileSystemPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The role a dropped package's file name names (case matters), or -1.
int RoleOfFileName(const QString& name) {
  // Checked case-sensitively in this order; for example "AP_x.tar.md5" and "ALL_x.tar" give
  // ROLE_AP, while "ap_x.tar" gives -1. No name maps to ROLE_UMS.
  if (name.startsWith("BL")) return ROLE_BL;
  if (name.startsWith("AP") || name.startsWith("ALL")) return ROLE_AP;
  if (name.startsWith("CP")) return ROLE_CP;
  if (name.startsWith("CSC")) return ROLE_CSC;
  return -1;
}

}  // namespace

FileSelection::FileSelection(const MainWidgets& widgets, platform::Window* window,
                             Chooser chooser, BusySetter setBusy, QObject* parent)
    : QObject(parent),
      m_widgets(widgets),
      m_window(window),
      m_chooser(std::move(chooser)),
      m_setBusy(std::move(setBusy)) {}

// row must be 0 to kPitRow; row 0 gives "BL File (*.tar *.md5 *.gz *.tgz *.TAR *.MD5 *.GZ *.TGZ)".
QString FileSelection::FilterOf(int row) {
  const RowFilter& f = kFilters[row];
  const QString patterns = f.patterns;
  return QString("%1 (%2 %3)").arg(f.name, patterns, patterns.toUpper());
}

FileSelection::Chooser FileSelection::DialogChooser(QWidget* parent) {
  // The row is ignored; only the filter reaches the dialog.
  return [parent](int, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter, nullptr,
                                        QFileDialog::ReadOnly);
  };
}

void FileSelection::Log(const char* text) { SendLogLine(*m_window, text); }

void FileSelection::PauseServingMessages(int ms) {
  // Reports and painting go on; the operator's input waits.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QEventLoop loop;
    // Each pass arms a single-shot for the time still left, and the outer loop re-checks the
    // clock, so the total wait is at least ms.
    QTimer::singleShot(static_cast<int>(ms - clock.elapsed()), &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
}

bool FileSelection::CheckSelectedPackage(const QString& path) {
  Log("Enter CS for MD5..");
  Log("Check MD5.. Do not unplug the cable..");
  Log("Please wait..");
  // Draws the progress lines now, before the verification runs.
  m_widgets.log->window()->repaint();
  if (VerifyPackageMd5(FileSystemPath(path), Md5LogToWindow(m_window))) {
    Log("Checking MD5 finished Sucessfully..");
    Log("Leave CS..");
    m_widgets.log->window()->repaint();
    PauseServingMessages(kPauseAfterCheckMs);
    return true;
  }
  const std::string name = QFileInfo(path).fileName().toStdString();
  Log((name + " is invalid.").c_str());
  Log("End...");
  platform::ShowMessageBox("md5 error! Binary is invalid", "Kivo Downloader");
  m_widgets.log->window()->repaint();
  // A failed check also clears busy itself, on top of whatever its caller does afterwards.
  m_setBusy(false);
  return false;
}

void FileSelection::ClearRow(int role) {
  m_widgets.files->SetPath(role, QString());
  m_widgets.files->SetTicked(role, false);
}

void FileSelection::Refuse(const std::string& reason) {
  Log(reason.c_str());
  platform::ShowMessageBox(reason, kRefusalCaption);
}

// On refusal the row is cleared before the box appears, so a refused file never stays selected.
bool FileSelection::AcceptRoleFile(int role, const QString& path) {
  const Readiness readiness = CheckRoleFile(role, FileSystemPath(path));
  if (readiness) return true;
  ClearRow(role);
  Refuse(readiness.reason);
  return false;
}

void FileSelection::OnRoleButton(int role) {
  const QString path = m_chooser(role, FilterOf(role));
  if (path.isEmpty()) return;
  FileRowsPanel& files = *m_widgets.files;
  if (!AcceptRoleFile(role, path)) {
    // A refused UMS file leaves the size text as it was; other roles recount it.
    if (role != ROLE_UMS) UpdateBinarySize();
    return;
  }
  if (!EndsWithNoCase(path, "md5")) {
    files.SetPath(role, path);
    files.SetTicked(role, true);
  } else {
    m_setBusy(true);
    const bool ok = CheckSelectedPackage(path);
    m_setBusy(false);
    // After a BL package check there is a second pause, which adds to the one CheckSelectedPackage
    // makes on success.
    if (role == ROLE_BL) PauseServingMessages(kPauseAfterCheckMs);
    // A package that fails its check leaves the row empty and unticked rather than keeping the
    // previous file.
    files.SetPath(role, ok ? path : QString());
    files.SetTicked(role, ok);
  }
  if (role != ROLE_UMS) UpdateBinarySize();
}

void FileSelection::OnPitButton() {
  const QString path = m_chooser(kPitRow, FilterOf(kPitRow));
  if (path.isEmpty()) return;
  m_widgets.pit->SetPath(path);
  // Choosing a PIT ticks Re-Partition; cancelling the dialog leaves both the path and the box as
  // they were.
  m_widgets.options->SetTicked(kRePartition, true);
}

void FileSelection::OnDrop(const QStringList& paths) {
  m_setBusy(true);
  for (const QString& path : paths) {
    const bool md5 = EndsWithNoCase(path, "md5");
    // Only ".md5" and ".tar" names are considered; others are skipped without a message.
    if (!md5 && !EndsWithNoCase(path, "tar")) continue;
    const int role = RoleOfFileName(QFileInfo(path).fileName());
    if (role < 0 || !AcceptRoleFile(role, path)) continue;
    // A package that fails its check is skipped, so its row keeps whatever it held before the
    // drop.
    if (md5 && !CheckSelectedPackage(path)) continue;
    m_widgets.files->SetPath(role, path);
    m_widgets.files->SetTicked(role, true);
  }
  m_setBusy(false);
  UpdateBinarySize();
}

void FileSelection::UpdateBinarySize() {
  std::uint64_t total = 0;
  for (int role : {ROLE_AP, ROLE_CP, ROLE_CSC, ROLE_BL, ROLE_UMS}) {
    if (!m_widgets.files->IsTicked(role)) continue;
    QFile file(m_widgets.files->Path(role));
    // Files that cannot be opened count as zero bytes.
    if (file.open(QIODevice::ReadOnly)) total += static_cast<std::uint64_t>(file.size());
  }
  // Divides to whole KiB first, then to MB: 1,572,864 bytes gives 1536 KiB, then 1.5, shown as
  // "1.5MB".
  const double megabytes = static_cast<double>(total / 1024) / 1024.0;
  m_widgets.files->SetBinarySizeText(QString::asprintf("%.1fMB", megabytes));
}

bool FileSelection::PrepareCompressedImages(const RunChoices& choices) {
  for (int role = 0; role < kRoleCount; ++role) {
    if (!choices.roleSelected[static_cast<std::size_t>(role)]) continue;
    const QString in = m_widgets.files->Path(role);
    const std::optional<std::string> out = DecompressedName(FileSystemPath(in));
    // No output name means the file is used as it is.
    if (!out) continue;
    const QString outPath = QFile::decodeName(QByteArray::fromStdString(*out));
    CGunzipDlg dialog(FileSystemPath(in), *out, m_widgets.log->window());
    // Cancellation is read apart from the outcome, because a cancelled run can still report
    // success.
    const bool cancelled = dialog.Run() == CGunzipDlg::kCancel;
    const DecompressOutcome& outcome = dialog.Outcome();
    const std::string name = QFileInfo(in).fileName().toStdString();
    if (!outcome.Succeeded()) {
      // Whatever is left of the output is no package; the row names no file then.
      ClearRow(role);
      UpdateBinarySize();
      // The reason is "gunzip canceled" when cancelled, otherwise the outcome's own reason.
      Refuse(std::string(RoleName(role)) + ": " + name + " was not decompressed (" +
             (cancelled ? std::string("gunzip canceled") : outcome.reason) + ")");
      return false;
    }
    // The input is gone once decompressed: the row names the output from now on.
    m_widgets.files->SetPath(role, outPath);
    // A completed but cancelled decompression keeps its output in the row and still stops the run.
    if (cancelled) {
      Refuse(std::string(RoleName(role)) + ": gunzip canceled");
      return false;
    }
    // CheckSelectedPackage has already logged and shown the failure, so only the row is cleared
    // here.
    if (EndsWithNoCase(outPath, "md5") && !CheckSelectedPackage(outPath)) {
      ClearRow(role);
      UpdateBinarySize();
      return false;
    }
  }
  return true;
}

}  // namespace kivo::gui
