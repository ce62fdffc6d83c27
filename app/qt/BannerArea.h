// The banner picture across the top of the window with the configured title over
// it (white, bold, 20 pixels, transparent background) and, in line mode, the counts
// since the line was armed under it. GUI thread only.
#pragma once

#include <QLabel>

namespace kivo::gui {

class BannerArea : public QLabel {
  Q_OBJECT

 public:
  // Sits at (12, 12), 856 x 72; the title field at (80, 25), 300 x 50 of the window,
  // the counts at (80, 62), 300 x 18.
  BannerArea(const QPixmap& banner, QWidget* parent);

  void SetTitle(const QString& title);
  QString Title() const;
  // The line's counts since it was armed; hidden until first set.
  void SetLineCounts(int passed, int failed);
  QString LineCounts() const;

 private:
  QLabel* m_title;
  QLabel* m_counts;
};

}  // namespace kivo::gui
