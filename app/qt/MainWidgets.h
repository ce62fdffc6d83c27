// The main window's controls, built once by MainLayout and shared (by pointer) with
// the parts of the window that drive them: report handlers, file selection, run
// control. The widgets belong to the window; GUI thread only.
#pragma once

#include <array>

#include "app/qt/PictureSet.h"

class QPushButton;
class QWidget;

namespace kivo::gui {

class BannerArea;
class FileRowsPanel;
class LeftTabs;
class LogView;
class OptionsTab;
class PitTab;
class SlotPanelView;

constexpr int kMaxSlots = 8;

struct MainWidgets {
  BannerArea* banner = nullptr;
  std::array<SlotPanelView*, kMaxSlots> panels{};  // null beyond the slot count
  int slotCount = 1;
  LeftTabs* tabs = nullptr;
  LogView* log = nullptr;
  OptionsTab* options = nullptr;
  PitTab* pit = nullptr;
  FileRowsPanel* files = nullptr;
  QPushButton* start = nullptr;
  QPushButton* reset = nullptr;
  QPushButton* exit = nullptr;

  SlotPanelView* Panel(int slot) const {
    return slot >= 0 && slot < slotCount ? panels[static_cast<std::size_t>(slot)] : nullptr;
  }
};

// Builds every control of the main window on window at its fixed position, with
// slotCount slot panels (1 or 8). The window is 880 x 532 pixels.
MainWidgets BuildMainLayout(QWidget* window, const PictureSet& pictures, int slotCount);

constexpr int kWindowWidth = 880;
constexpr int kWindowHeight = 532;

}  // namespace kivo::gui
