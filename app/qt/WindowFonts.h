// The fonts of the window's texts. The families the window was drawn for come
// first; DejaVu Sans and NanumGothic stand in for them on Linux (NanumGothic also
// carries the Korean texts). Pure functions; GUI thread.
#pragma once

#include <QFont>

namespace kivo::gui {

QFont SlotCaptionFont();  // slot captions: "Tahoma", 18 pixels, bold
QFont SlotTextFont();     // elapsed time and connection label: 14 pixels, condensed
QFont TitleFont();        // the title over the banner: 20 pixels, bold

// font, narrowed (down to condensed) and then made smaller (down to 10 pixels) as
// far as needed for text to fit in width pixels.
QFont FitFont(const QFont& font, const QString& text, int width);

}  // namespace kivo::gui
