/*
 * Builds the "Files [Download]" group as five rows of check box, button and read-only path box,
 * plus a binary size label. Each button emits RoleButtonPressed with its row, and the caller
 * decides what file goes in through SetPath and SetTicked. A PATCH button sits hidden on top of
 * the UMS button and reports ROLE_UMS too; SetPatchCaption swaps which of the two is shown.
 */
#include "app/qt/FileRowsPanel.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kivo::gui {
namespace {

// Indexed by ImageRole; the lower-case caption names the widgets, for example "csc" gives
// "cscBox", "cscButton" and "cscPath".
constexpr const char* kCaptions[kRoleCount] = {"BL", "AP", "CP", "CSC", "UMS"};
constexpr int kRowTop = 24;
constexpr int kRowStep = 32;

}  // namespace

FileRowsPanel::FileRowsPanel(QWidget* parent) : QGroupBox("Files [Download]", parent) {
  setObjectName("files");
  resize(416, 238);
  for (int role = 0; role < kRoleCount; ++role) {
    const auto i = static_cast<std::size_t>(role);
    // Rows are 32 px apart from y = 24, so the UMS row (role 4) sits at 24 + 4 × 32 = 152.
    const int y = kRowTop + role * kRowStep;
    const QString name = QString(kCaptions[i]).toLower();
    m_boxes[i] = new QCheckBox(this);
    m_boxes[i]->setObjectName(name + "Box");
    // The 20 px box is set 2 px lower so it is centred in the 24 px row.
    m_boxes[i]->setGeometry(12, y + 2, 20, 20);
    m_buttons[i] = new QPushButton(kCaptions[i], this);
    m_buttons[i]->setObjectName(name + "Button");
    m_buttons[i]->setGeometry(34, y, 66, 24);
    m_paths[i] = new QLineEdit(this);
    m_paths[i]->setObjectName(name + "Path");
    m_paths[i]->setReadOnly(true);
    m_paths[i]->setGeometry(106, y, 298, 24);
    // role is captured by value, so each button reports its own row rather than the loop's last
    // value.
    connect(m_buttons[i], &QPushButton::clicked, this, [this, role] { emit RoleButtonPressed(role); });
  }
  m_patch = new QPushButton("PATCH", this);
  m_patch->setObjectName("patchButton");
  // Takes the UMS button's final geometry, so it must run after the loop has placed that button.
  m_patch->setGeometry(m_buttons[ROLE_UMS]->geometry());
  m_patch->hide();
  connect(m_patch, &QPushButton::clicked, this, [this] { emit RoleButtonPressed(ROLE_UMS); });

  // 24 + 5 × 32 + 8 = 192, which is below the last row's bottom at 152 + 24 = 176.
  const int sizeY = kRowTop + kRoleCount * kRowStep + 8;
  auto* sizeLabel = new QLabel("Binary Size", this);
  sizeLabel->setGeometry(34, sizeY, 90, 22);
  m_size = new QLabel(this);
  m_size->setObjectName("binarySize");
  m_size->setGeometry(130, sizeY, 120, 22);
}

// role must be an index from 0 to kRoleCount − 1; the same holds for every per-role accessor here.
QString FileRowsPanel::Path(int role) const {
  return m_paths[static_cast<std::size_t>(role)]->text();
}

void FileRowsPanel::SetPath(int role, const QString& path) {
  m_paths[static_cast<std::size_t>(role)]->setText(path);
}

bool FileRowsPanel::IsTicked(int role) const {
  return m_boxes[static_cast<std::size_t>(role)]->isChecked();
}

void FileRowsPanel::SetTicked(int role, bool ticked) {
  m_boxes[static_cast<std::size_t>(role)]->setChecked(ticked);
}

void FileRowsPanel::SetRowEnabled(int role, bool enabled) {
  const auto i = static_cast<std::size_t>(role);
  m_boxes[i]->setEnabled(enabled);
  m_buttons[i]->setEnabled(enabled);
  // PATCH shares the UMS row's enabled state, so swapping the caption never shows a button in the
  // wrong state.
  if (role == ROLE_UMS) m_patch->setEnabled(enabled);
}

void FileRowsPanel::SetPatchCaption(bool patch) {
  m_buttons[ROLE_UMS]->setHidden(patch);
  m_patch->setHidden(!patch);
}

void FileRowsPanel::SetBinarySizeText(const QString& text) { m_size->setText(text); }

QString FileRowsPanel::BinarySizeText() const { return m_size->text(); }

}  // namespace kivo::gui
