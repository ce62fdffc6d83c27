// The about box: the icon, "Downloader," and the version (v1.0), closed by its
// "확인" button. Modal; GUI thread only.
#pragma once

#include <QDialog>

class QLabel;

namespace kivo::gui {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  CAboutDlg(const QIcon& icon, QWidget* parent);

  QString VersionText() const;

 private:
  QLabel* m_version;
};

}  // namespace kivo::gui
