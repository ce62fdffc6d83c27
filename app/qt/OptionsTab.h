// The "Options" tab: the run's option boxes and the AutoStart list. The "RTN for
// Sprint" box is shown only when the ini file allows it. GUI thread only.
#pragma once

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;

namespace kivo::gui {

// The option boxes, in the order the window lists them.
enum OptionBox : int {
  kFlashLock,
  kRePartition,
  kAutoReboot,
  kFResetTime,
  kPhoneEFSClear,
  kPhoneBootUpdate,
  kNandErase,
  kTFlash,
  kDeviceInfo,
  kRtnForSprint,
  kOptionBoxCount
};

class OptionsTab : public QWidget {
  Q_OBJECT

 public:
  explicit OptionsTab(QWidget* parent);

  QCheckBox* Box(OptionBox box) const { return m_boxes[static_cast<std::size_t>(box)]; }
  bool IsTicked(OptionBox box) const;
  void SetTicked(OptionBox box, bool ticked);
  void ShowRtnForSprint(bool shown);
  // The AutoStart choice: "-" or a digit 1 to 8.
  QString AutoStartText() const;
  void SetAutoStartText(const QString& text);
  QComboBox* AutoStartList() const { return m_autoStart; }

 private:
  std::array<QCheckBox*, kOptionBoxCount> m_boxes{};
  QComboBox* m_autoStart = nullptr;
};

}  // namespace kivo::gui
