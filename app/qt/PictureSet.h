// The window's pictures, loaded once from the program's resources when the main
// window is built: the five slot pictures, the done bar, the connection bars, the
// banner and the icon. GUI thread only; owned by the main window.
#pragma once

#include <QIcon>
#include <QPixmap>

#include <array>

namespace kivo::gui {

// What a slot picture shows.
enum class SlotPicture { Idle, Downloading, Passed, Failed, Reset };
constexpr int kSlotPictureCount = 5;

struct PictureSet {
  std::array<QPixmap, kSlotPictureCount> slot;  // indexed by SlotPicture
  QPixmap doneBar;
  QPixmap connected;
  QPixmap disconnected;
  QPixmap banner;
  QIcon icon;

  // Loads every picture; a picture that is missing from the resources stays null.
  static PictureSet Load();
  const QPixmap& Slot(SlotPicture picture) const {
    return slot[static_cast<std::size_t>(picture)];
  }
};

}  // namespace kivo::gui
