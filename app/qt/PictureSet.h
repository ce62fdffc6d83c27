// The window's pictures, loaded once from the program's resources when the main
// window is built: the five slot pictures, the done bar, the connection bars, the
// banner and the icon. GUI thread only; owned by the main window.
#pragma once

#include <QIcon>
#include <QPixmap>

#include <array>

#include "app/SlotPanelState.h"

namespace kivo::gui {

constexpr int kSlotPictureCount = 5;
static_assert(static_cast<int>(PanelPicture::kFailed) + 1 == kSlotPictureCount);

struct PictureSet {
  std::array<QPixmap, kSlotPictureCount> slot;  // indexed by PanelPicture
  QPixmap doneBar;
  QPixmap connected;
  QPixmap disconnected;
  QPixmap banner;
  QIcon icon;

  // Loads every picture; a picture that is missing from the resources stays null.
  static PictureSet Load();
  const QPixmap& Slot(PanelPicture picture) const {
    return slot[static_cast<std::size_t>(picture)];
  }
};

}  // namespace kivo::gui
