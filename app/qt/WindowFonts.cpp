/*
 * Builds the window's fonts from a family list with two fallback families and a size in pixels.
 * FitFont narrows a font before it makes it smaller.
 */
#include "app/qt/WindowFonts.h"

#include <QFontMetrics>
#include <QStringList>

namespace kivo::gui {
namespace {

QFont PixelFont(const QString& family, int pixels, bool bold) {
  QFont font;
  font.setFamilies(QStringList{family, "DejaVu Sans", "NanumGothic"});
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

bool Fits(const QFont& font, const QString& text, int width) {
  return QFontMetrics(font).horizontalAdvance(text) <= width;
}

}  // namespace

QFont SlotCaptionFont() { return PixelFont("Tahoma", 18, true); }

QFont SlotTextFont() {
  // The stand-ins are wider than the original face: "7:[255.255.255.255]" must fit
  // the 103-pixel bar.
  QFont font = PixelFont("MS Shell Dlg 2", 14, false);
  font.setStretch(QFont::Condensed);
  return font;
}

QFont TitleFont() { return PixelFont("Tahoma", 20, true); }

// Tries the font as given, then semi-condensed, then condensed; the condensed form is tested by
// the while loop, which lowers the size one pixel at a time. Example: a 14-pixel text still too
// wide when condensed goes to 13, 12 and so on, stopping at 10 even if it still does not fit.
QFont FitFont(const QFont& font, const QString& text, int width) {
  QFont fitted = font;
  for (int stretch : {QFont::SemiCondensed, QFont::Condensed}) {
    if (Fits(fitted, text, width)) return fitted;
    fitted.setStretch(stretch);
  }
  while (!Fits(fitted, text, width) && fitted.pixelSize() > 10) {
    fitted.setPixelSize(fitted.pixelSize() - 1);
  }
  return fitted;
}

}  // namespace kivo::gui
