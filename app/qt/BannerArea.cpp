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
  m_counts = new QLabel(this);
  m_counts->setObjectName("lineCounts");
  m_counts->setGeometry(80 - 12, 62 - 12, 300, 18);
  m_counts->setFont(SlotTextFont());
  m_counts->setStyleSheet("color: white; background: transparent;");
  m_counts->setAttribute(Qt::WA_TranslucentBackground);
  m_counts->hide();
}

void BannerArea::SetLineCounts(int passed, int failed) {
  m_counts->setText(QString("Since armed: %1 passed, %2 failed").arg(passed).arg(failed));
  m_counts->show();
}

QString BannerArea::LineCounts() const {
  return m_counts->isHidden() ? QString() : m_counts->text();
}

void BannerArea::SetTitle(const QString& title) { m_title->setText(title); }

QString BannerArea::Title() const { return m_title->text(); }

}  // namespace kivo::gui
