/*
 * Lays out a fixed 300 x 110 about dialog by hand: the icon scaled to 32 x 32, a name label, the
 * version formatted from kVersion with one decimal, and a default button that accepts the dialog.
 */
#include "app/qt/CAboutDlg.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "app/qt/Version.h"

namespace kivo::gui {

CAboutDlg::CAboutDlg(const QIcon& icon, QWidget* parent) : QDialog(parent) {
  setObjectName("aboutBox");
  setWindowTitle("NetKivo3 정보");
  setFixedSize(300, 110);
  auto* picture = new QLabel(this);
  picture->setPixmap(icon.pixmap(32, 32));
  picture->setGeometry(16, 16, 32, 32);
  auto* name = new QLabel("Downloader,", this);
  name->setGeometry(64, 16, 140, 20);
  m_version = new QLabel(QString::asprintf("v%.1f", kVersion), this);
  m_version->setObjectName("version");
  m_version->setGeometry(64, 38, 140, 20);
  auto* ok = new QPushButton("확인", this);
  ok->setObjectName("ok");
  ok->setDefault(true);
  ok->setGeometry(214, 16, 70, 26);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

QString CAboutDlg::VersionText() const { return m_version->text(); }

}  // namespace kivo::gui
