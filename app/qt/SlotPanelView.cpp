/*
 * Draws one slot panel from child labels stacked in three bands. The top band holds a state
 * picture with a caption over it. The middle band holds a progress bar, a done-bar picture that
 * starts hidden and the elapsed text. The bottom band holds a connection bar picture with its
 * label. Each setter compares the new value with what is shown and returns without touching the
 * widget when nothing changed, so frequent calls with equal values cause no redraw. The pictures
 * come from the PictureSet given at construction.
 */
#include "app/qt/SlotPanelView.h"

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
  // Translucent, so the picture below shows through around the text.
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

SlotPanelView::SlotPanelView(int slot, const PictureSet& pictures, QWidget* parent)
    : QWidget(parent), m_pictures(pictures) {
  setObjectName(QString("slot%1").arg(slot));
  resize(kWidth, kHeight);
  m_pictureLabel = PictureAt(this, QRect(0, 0, kWidth, 65), pictures.Slot(PanelPicture::kIdle));
  // It is created after the picture so it stacks above it in the same rectangle.
  m_caption = TextOver(this, QRect(0, 0, kWidth, 65), SlotCaptionFont());

  m_progress = new QProgressBar(this);
  m_progress->setGeometry(0, 70, kWidth, 21);
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_progress->setTextVisible(false);

  // The done bar covers the progress bar's band from y 70 and stays hidden until
  // ShowDoneBar(true).
  m_doneBar = PictureAt(this, QRect(0, 70, kWidth, 23), pictures.doneBar);
  m_doneBar->hide();
  m_elapsed = TextOver(this, QRect(0, 70, kWidth, 23), SlotTextFont());

  m_connectionBar = PictureAt(this, QRect(0, 114, kWidth, 23), pictures.disconnected);
  m_connectionLabel = TextOver(this, QRect(0, 114, kWidth, 23), SlotTextFont());
}

void SlotPanelView::SetPicture(PanelPicture picture) {
  // m_picture records the last picture set here, so repeating the same picture skips setPixmap.
  if (picture == m_picture) return;
  m_picture = picture;
  m_pictureLabel->setPixmap(m_pictures.Slot(picture));
}

void SlotPanelView::SetCaption(const QString& text) {
  if (m_caption->text() == text) return;
  // The font is refitted to the new text's width, within kWidth - 4 pixels, before the text is
  // set.
  m_caption->setFont(FitFont(SlotCaptionFont(), text, kWidth - 4));
  m_caption->setText(text);
}

void SlotPanelView::SetProgress(int percent) {
  if (m_progress->value() != percent) m_progress->setValue(percent);
}

void SlotPanelView::ShowProgress(bool shown) {
  // When isHidden equals shown, the visibility must flip; for example, shown true while the bar is
  // hidden.
  if (m_progress->isHidden() == shown) m_progress->setHidden(!shown);
}

void SlotPanelView::ShowDoneBar(bool shown) {
  if (m_doneBar->isHidden() == shown) {
    m_doneBar->setHidden(!shown);
    m_elapsed->raise();  // the time stays over the bar
  }
}

void SlotPanelView::SetElapsedText(const QString& text) {
  if (m_elapsed->text() != text) m_elapsed->setText(text);
}

void SlotPanelView::SetConnected(bool connected, const QString& label) {
  // The method returns early only when both the state and the label match; a new label alone still
  // refits the font and resets the bar picture.
  if (m_bConnected == connected && m_connectionLabel->text() == label) return;
  m_bConnected = connected;
  m_connectionLabel->setFont(FitFont(SlotTextFont(), label, kWidth - 2));
  m_connectionBar->setPixmap(connected ? m_pictures.connected : m_pictures.disconnected);
  m_connectionLabel->setText(label);
}

QString SlotPanelView::Caption() const { return m_caption->text(); }
int SlotPanelView::Progress() const { return m_progress->value(); }
bool SlotPanelView::IsProgressShown() const { return !m_progress->isHidden(); }
bool SlotPanelView::IsDoneBarShown() const { return !m_doneBar->isHidden(); }
QString SlotPanelView::ElapsedText() const { return m_elapsed->text(); }
QString SlotPanelView::ConnectionText() const { return m_connectionLabel->text(); }

}  // namespace kivo::gui
