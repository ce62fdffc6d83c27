/*
 * Draws the banner picture with two white child labels over it, one for the title and one for the
 * line counts; the counts stay hidden until first set, and LineCounts gives an empty string until
 * then.
 */
#include "app/qt/BannerArea.h"

#include "app/qt/WindowFonts.h"

namespace kivo::gui {

namespace {

// White text on the banner; rect in the window's coordinates.
QLabel* WhiteText(QWidget* banner, const char* name, const QRect& rect, const QFont& font) {
  auto* label = new QLabel(banner);
  label->setObjectName(name);
  // The rect is in window coordinates, so the banner's own (12, 12) origin is subtracted: the
  // title's (80, 25) becomes (68, 13) inside the banner.
  label->setGeometry(rect.translated(-12, -12));
  label->setFont(font);
  label->setStyleSheet("color: white; background: transparent;");
  label->setAttribute(Qt::WA_TranslucentBackground);
  return label;
}

}  // namespace

BannerArea::BannerArea(const QPixmap& banner, QWidget* parent) : QLabel(parent) {
  setGeometry(12, 12, 856, 72);
  setPixmap(banner);
  m_title = WhiteText(this, "title", QRect(80, 25, 300, 50), TitleFont());
  m_counts = WhiteText(this, "lineCounts", QRect(80, 62, 300, 18), SlotTextFont());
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
