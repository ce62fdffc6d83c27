/*
 * Fills one PictureSet from fixed Qt resource paths and returns it by value. Each slot picture
 * sits at the index of its PanelPicture, which Slot relies on when it indexes the array.
 */
#include "app/qt/PictureSet.h"

namespace kivo::gui {

PictureSet PictureSet::Load() {
  PictureSet set;
  // In the order of PanelPicture.
  set.slot = {QPixmap(":/res/slot_idle.png"), QPixmap(":/res/slot_download.png"),
              QPixmap(":/res/slot_reset.png"), QPixmap(":/res/slot_pass.png"),
              QPixmap(":/res/slot_fail.png")};
  set.doneBar = QPixmap(":/res/done_bar.png");
  set.connected = QPixmap(":/res/connect_on.png");
  set.disconnected = QPixmap(":/res/connect_off.png");
  set.banner = QPixmap(":/res/banner.png");
  set.icon = QIcon(":/res/netkivo3.png");
  return set;
}

}  // namespace kivo::gui
