// One slot's panel: picture with caption, progress bar, done bar with the elapsed
// time, connection bar with the device's address. Draws what it is told; the report
// handlers decide what. GUI thread only.
#pragma once

#include <QWidget>

#include "app/qt/PictureSet.h"

class QLabel;
class QProgressBar;

namespace kivo::gui {

class SlotPanelView : public QWidget {
  Q_OBJECT

 public:
  // Placed by its parent; the panel is 103 x 137 pixels, its parts at the offsets
  // of the slot layout (picture at 0, bars at 70 and 114).
  SlotPanelView(int slot, const PictureSet& pictures, QWidget* parent);

  static constexpr int kWidth = 103;
  static constexpr int kHeight = 137;

  void SetPicture(PanelPicture picture);
  void SetCaption(const QString& text);
  void SetProgress(int percent);
  void ShowProgress(bool shown);
  void ShowDoneBar(bool shown);
  void SetElapsedText(const QString& text);
  void SetConnected(bool connected, const QString& label);

  PanelPicture Picture() const { return m_picture; }
  QString Caption() const;
  int Progress() const;
  bool IsProgressShown() const;
  bool IsDoneBarShown() const;
  QString ElapsedText() const;
  bool IsConnected() const { return m_bConnected; }
  QString ConnectionText() const;

 private:
  const PictureSet& m_pictures;
  PanelPicture m_picture = PanelPicture::kIdle;
  bool m_bConnected = false;
  QLabel* m_pictureLabel;
  QLabel* m_caption;
  QProgressBar* m_progress;
  QLabel* m_doneBar;
  QLabel* m_elapsed;
  QLabel* m_connectionBar;
  QLabel* m_connectionLabel;
};

}  // namespace kivo::gui
