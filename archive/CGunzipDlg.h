// The decompression dialog: decompresses one file on a worker thread while it shows
// "gunzip <input>" and a progress bar, with a Cancel button. It closes by itself
// with kOk when the worker has finished, or with kCancel when the operator
// cancelled; a cancel waits for the worker and keeps serving the progress the
// worker sends meanwhile. Either way Outcome() then tells whether the output may be
// used, and why not.
//
// Modal; GUI thread only. The worker reaches the dialog only through its window
// (UM_GUNZIP messages).
#pragma once

#include <QDialog>

#include <string>

#include "app/qt/QtWindow.h"
#include "archive/GunzipWorker.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kivo::gui {

class CGunzipDlg : public QDialog {
  Q_OBJECT

 public:
  enum Result { kOk = 1, kCancel = 2 };

  // Paths in the file system's encoding (UTF-8).
  CGunzipDlg(std::string inPath, std::string outPath, QWidget* parent = nullptr);
  ~CGunzipDlg() override;

  // Runs the dialog modally; kOk or kCancel.
  Result Run();
  // What the decompression came to, once Run has returned.
  const DecompressOutcome& Outcome() const { return m_pThread.Outcome(); }

  QString CaptionText() const;
  int ProgressValue() const;

 public slots:
  void reject() override;  // Cancel, the Escape key

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  platform::LRESULT OnGunzip(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam);

  std::string m_szInPath;
  std::string m_szOutPath;
  QLabel* m_caption;
  QProgressBar* m_progress;
  QPushButton* m_cancel;
  bool m_bStartPosted = false;
  bool m_bCancelling = false;
  QtWindow m_window;          // before the worker: the worker goes first
  CGunzipWorker m_pThread;
};

}  // namespace kivo::gui
