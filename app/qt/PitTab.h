// The "Pit" tab: the "PIT" button and the partition table's path box. GUI thread only.
#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace kivo::gui {

class PitTab : public QWidget {
  Q_OBJECT

 public:
  explicit PitTab(QWidget* parent);

  QString Path() const;
  void SetPath(const QString& path);
  QPushButton* Button() const { return m_button; }

 private:
  QPushButton* m_button;
  QLineEdit* m_path;
};

}  // namespace kivo::gui
