/*
 * Builds the Options tab from a table of box specs, making one check box per OptionBox value and
 * storing each at that enum's index, so the accessors reach any box directly. The AutoStart label
 * and list sit below the box grid.
 */
#include "app/qt/OptionsTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

namespace kivo::gui {
namespace {

struct BoxSpec {
  const char* caption;
  const char* name;
  int column;
  int row;
};

// Entries must follow the OptionBox order, because the constructor stores entry i at index i and
// the enum indexes m_boxes.
constexpr BoxSpec kBoxes[kOptionBoxCount] = {
    {"Flash Lock", "flashLock", 0, 0},
    {"Re-Partition", "rePartition", 0, 1},
    {"Auto Reboot", "autoReboot", 0, 2},
    {"F. Reset Time", "fResetTime", 0, 3},
    {"Phone EFS Clear", "phoneEfsClear", 1, 0},
    {"Phone Bootloader Update", "phoneBootUpdate", 1, 1},
    {"Nand Erase All", "nandErase", 1, 2},
    {"T Flash", "tFlash", 1, 3},
    {"DeviceInfo", "deviceInfo", 0, 4},
    {"RTN for Sprint", "rtnForSprint", 1, 4},
};

}  // namespace

OptionsTab::OptionsTab(QWidget* parent) : QWidget(parent) {
  setObjectName("optionsTab");
  for (int i = 0; i < kOptionBoxCount; ++i) {
    const BoxSpec& entry = kBoxes[i];
    auto* box = new QCheckBox(entry.caption, this);
    box->setObjectName(entry.name);
    // Columns are 200 pixels apart and rows 30. For example, Nand Erase All (column 1, row 2)
    // lands at x 216, y 74.
    box->setGeometry(16 + entry.column * 200, 14 + entry.row * 30, 190, 24);
    m_boxes[static_cast<std::size_t>(i)] = box;
  }
  // The box is hidden from the start; only ShowRtnForSprint makes it visible.
  m_boxes[kRtnForSprint]->hide();

  auto* label = new QLabel("AutoStart", this);
  // Row 5 is the first free row under the boxes, plus 8 pixels of gap: y = 14 + 150 + 8 = 172.
  label->setGeometry(16, 14 + 5 * 30 + 8, 80, 24);
  m_autoStart = new QComboBox(this);
  m_autoStart->setObjectName("autoStart");
  m_autoStart->setGeometry(100, 14 + 5 * 30 + 8, 70, 24);
  m_autoStart->addItems({"-", "1", "2", "3", "4", "5", "6", "7", "8"});
  m_autoStart->setCurrentIndex(0);
}

bool OptionsTab::IsTicked(OptionBox box) const { return Box(box)->isChecked(); }

void OptionsTab::SetTicked(OptionBox box, bool ticked) { Box(box)->setChecked(ticked); }

void OptionsTab::ShowRtnForSprint(bool shown) { Box(kRtnForSprint)->setVisible(shown); }

QString OptionsTab::AutoStartText() const { return m_autoStart->currentText(); }

void OptionsTab::SetAutoStartText(const QString& text) {
  // A text that is not in the list leaves the current choice unchanged.
  const int index = m_autoStart->findText(text);
  if (index >= 0) m_autoStart->setCurrentIndex(index);
}

}  // namespace kivo::gui
