/*
 * Builds the Pit tab, with a button and a read-only path box beside it. The path therefore changes
 * only through SetPath, and Path reads the box's text back.
 */
#include "app/qt/PitTab.h"

#include <QLineEdit>
#include <QPushButton>

namespace kivo::gui {

PitTab::PitTab(QWidget* parent) : QWidget(parent) {
  setObjectName("pitTab");
  m_button = new QPushButton("PIT", this);
  m_button->setObjectName("pitButton");
  m_button->setGeometry(16, 20, 66, 24);
  m_path = new QLineEdit(this);
  m_path->setObjectName("pitPath");
  m_path->setReadOnly(true);
  m_path->setGeometry(90, 20, 310, 24);
}

QString PitTab::Path() const { return m_path->text(); }

void PitTab::SetPath(const QString& path) { m_path->setText(path); }

}  // namespace kivo::gui
