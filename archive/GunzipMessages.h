// UM_GUNZIP (the decompression window's private message): what its wParam says.
//
//   kGunzipStart     posted by the window to itself: start the worker
//   kGunzipProgress  sent by the worker: lParam is the new percentage, 0 to 100
//   kGunzipFinished  posted by the worker when it has finished (lParam 1)
#pragma once

#include "platform/Window.h"
#include "session/WindowMessages.h"

namespace kivo {

enum GunzipCommand : platform::WPARAM {
  kGunzipStart = 1,
  kGunzipProgress = 2,
  kGunzipFinished = 3,
};

}  // namespace kivo
