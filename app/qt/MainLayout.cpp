/*
 * Builds the main window's controls as children of window, each at a fixed pixel position, and
 * gathers their pointers in a MainWidgets value. The slot panels form one row. The tabs and the
 * file rows sit side by side in the lower band, and three buttons run along the bottom. The log,
 * options and pit pointers are taken from the tabs rather than created here.
 */
#include <QPushButton>

#include "app/qt/BannerArea.h"
#include "app/qt/FileRowsPanel.h"
#include "app/qt/LeftTabs.h"
#include "app/qt/MainWidgets.h"
#include "app/qt/SlotPanelView.h"

namespace kivo::gui {
namespace {

constexpr int kSlotLeft = 21;
constexpr int kSlotStep = 105;
constexpr int kSlotTop = 95;
constexpr int kLowerTop = 245;

QPushButton* BottomButton(QWidget* window, const char* caption, const char* name, int x) {
  auto* button = new QPushButton(caption, window);
  button->setObjectName(name);
  button->setAutoDefault(false);
  button->setGeometry(x, 490, 132, 32);
  return button;
}

}  // namespace

MainWidgets BuildMainLayout(QWidget* window, const PictureSet& pictures, int slotCount) {
  MainWidgets w;
  w.slotCount = slotCount;
  w.banner = new BannerArea(pictures.banner, window);
  for (int i = 0; i < slotCount; ++i) {
    auto* panel = new SlotPanelView(i, pictures, window);
    // Panel i's left edge is 21 + 105 × i, so slot 7 starts at x 756.
    panel->move(kSlotLeft + kSlotStep * i, kSlotTop);
    w.panels[static_cast<std::size_t>(i)] = panel;
  }
  w.tabs = new LeftTabs(window);
  w.tabs->move(12, kLowerTop);
  w.log = w.tabs->Log();
  w.options = w.tabs->Options();
  w.pit = w.tabs->Pit();
  w.files = new FileRowsPanel(window);
  w.files->move(452, kLowerTop);
  w.start = BottomButton(window, "Start", "start", 452);
  w.reset = BottomButton(window, "Reset", "reset", 594);
  w.exit = BottomButton(window, "Exit", "exit", 736);
  return w;
}

}  // namespace kivo::gui
