#include "app/qt/BannerArea.h"

#include "app/qt/WindowFonts.h"

namespace kivo::gui {

BannerArea::BannerArea(const QPixmap& banner, QWidget* parent) : QLabel(parent) {
  setGeometry(12, 12, 856, 72);
  setPixmap(banner);
  m_title = new QLabel(this);
  m_title->setObjectName("title");
  m_title->setGeometry(80 - 12, 25 - 12, 300, 50);
  m_title->setFont(TitleFont());
  m_title->setStyleSheet("color: white; background: transparent;");
  m_title->setAttribute(Qt::WA_TranslucentBackground);
}

void BannerArea::SetTitle(const QString& title) { m_title->setText(title); }

QString BannerArea::Title() const { return m_title->text(); }

}  // namespace kivo::gui
