#include "app/qt/SlotPanel.h"

#include <QLabel>
#include <QProgressBar>

#include "app/qt/WindowFonts.h"

namespace kivo::gui {
namespace {

QLabel* TextOver(QWidget* parent, const QRect& rect, const QFont& font) {
  auto* label = new QLabel(parent);
  label->setGeometry(rect);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  label->setAttribute(Qt::WA_TranslucentBackground);
  return label;
}

QLabel* PictureAt(QWidget* parent, const QRect& rect, const QPixmap& pixmap) {
  auto* label = new QLabel(parent);
  label->setGeometry(rect);
  label->setPixmap(pixmap);
  return label;
}

}  // namespace

SlotPanel::SlotPanel(int slot, const PictureSet& pictures, QWidget* parent)
    : QWidget(parent), m_pictures(pictures) {
  setObjectName(QString("slot%1").arg(slot));
  resize(kWidth, kHeight);
  m_pictureLabel = PictureAt(this, QRect(0, 0, kWidth, 65), pictures.Slot(SlotPicture::Idle));
  m_caption = TextOver(this, QRect(0, 0, kWidth, 65), SlotCaptionFont());

  m_progress = new QProgressBar(this);
  m_progress->setGeometry(0, 70, kWidth, 21);
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_progress->setTextVisible(false);

  m_doneBar = PictureAt(this, QRect(0, 70, kWidth, 23), pictures.doneBar);
  m_doneBar->hide();
  m_elapsed = TextOver(this, QRect(0, 70, kWidth, 23), SlotTextFont());

  m_connectionBar = PictureAt(this, QRect(0, 114, kWidth, 23), pictures.disconnected);
  m_connectionLabel = TextOver(this, QRect(0, 114, kWidth, 23), SlotTextFont());
}

void SlotPanel::SetPicture(SlotPicture picture) {
  if (picture == m_picture) return;
  m_picture = picture;
  m_pictureLabel->setPixmap(m_pictures.Slot(picture));
}

void SlotPanel::SetCaption(const QString& text) {
  if (m_caption->text() == text) return;
  m_caption->setFont(FitFont(SlotCaptionFont(), text, kWidth - 4));
  m_caption->setText(text);
}

void SlotPanel::SetProgress(int percent) { m_progress->setValue(percent); }

void SlotPanel::ShowProgress(bool shown) { m_progress->setHidden(!shown); }

void SlotPanel::ShowDoneBar(bool shown) { m_doneBar->setHidden(!shown); }

void SlotPanel::SetElapsedText(const QString& text) {
  m_elapsed->setText(text);
  m_elapsed->show();
  m_elapsed->raise();
}

void SlotPanel::SetConnected(bool connected, const QString& label) {
  m_bConnected = connected;
  m_connectionLabel->setFont(FitFont(SlotTextFont(), label, kWidth - 2));
  m_connectionBar->setPixmap(connected ? m_pictures.connected : m_pictures.disconnected);
  m_connectionLabel->setText(label);
}

QString SlotPanel::Caption() const { return m_caption->text(); }
int SlotPanel::Progress() const { return m_progress->value(); }
bool SlotPanel::IsProgressShown() const { return !m_progress->isHidden(); }
bool SlotPanel::IsDoneBarShown() const { return !m_doneBar->isHidden(); }
QString SlotPanel::ElapsedText() const { return m_elapsed->text(); }
QString SlotPanel::ConnectionText() const { return m_connectionLabel->text(); }

}  // namespace kivo::gui
