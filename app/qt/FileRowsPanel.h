// The "Files [Download]" group: one row per image role (check box, button, read-only
// path box; the fifth row has a "UMS" and a "PATCH" button in the same place, one of
// them shown) and the binary size below. Holds the selection; the file selection
// logic decides what goes in. GUI thread only.
#pragma once

#include <QGroupBox>

#include <array>

#include "session/DownloadSettings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kivo::gui {

class FileRowsPanel : public QGroupBox {
  Q_OBJECT

 public:
  explicit FileRowsPanel(QWidget* parent);

  QString Path(int role) const;
  void SetPath(int role, const QString& path);
  bool IsTicked(int role) const;
  void SetTicked(int role, bool ticked);
  // Enables or disables a row's button(s) and check box together.
  void SetRowEnabled(int role, bool enabled);
  // Shows "PATCH" instead of "UMS" on the fifth row.
  void SetPatchCaption(bool patch);
  void SetBinarySizeText(const QString& text);
  QString BinarySizeText() const;

  QPushButton* Button(int role) const { return m_buttons[static_cast<std::size_t>(role)]; }
  QPushButton* PatchButton() const { return m_patch; }
  QCheckBox* Box(int role) const { return m_boxes[static_cast<std::size_t>(role)]; }

 signals:
  // A row's button was pressed (UMS and PATCH both report ROLE_UMS).
  void RoleButtonPressed(int role);

 private:
  std::array<QCheckBox*, kRoleCount> m_boxes{};
  std::array<QPushButton*, kRoleCount> m_buttons{};
  std::array<QLineEdit*, kRoleCount> m_paths{};
  QPushButton* m_patch = nullptr;
  QLabel* m_size = nullptr;
};

}  // namespace kivo::gui
