// The banner picture across the top of the window with the configured title over
// it (white, bold, 20 pixels, transparent background). GUI thread only.
#pragma once

#include <QLabel>

namespace kivo::gui {

class BannerArea : public QLabel {
  Q_OBJECT

 public:
  // Sits at (12, 12), 856 x 72; the title field at (80, 25), 300 x 50 of the window.
  BannerArea(const QPixmap& banner, QWidget* parent);

  void SetTitle(const QString& title);
  QString Title() const;

 private:
  QLabel* m_title;
};

}  // namespace kivo::gui
