// Message numbers of the main window. Reports travel as a StatusReport* in wParam.
#pragma once

#include "platform/Window.h"

namespace kivo {

enum WindowMessage : unsigned {
  UM_DOWNLOAD_START = 4024,     // value1/value2: total bytes, low and high words
  UM_DOWNLOAD_PASS = 4025,      // a device passed; socket -1: the run completed
  // value1/value2: bytes sent so far, low and high words; lParam: the session's
  // slot + 1 (ProgressSlotParam), 0 from a sender that has no slot
  UM_DOWNLOAD_PROGRESS = 4026,
  UM_DOWNLOAD_FAIL = 4027,      // a device failed; value1 is the failure code
  UM_LOG = 4028,                // a line for the log view
  UM_SLOT_STATE = 4029,         // value1: 100 connected, 101 removed, 102 reset
  UM_START_REQUEST = 5025,      // the auto-start rule asks for a run
  UM_SOCKET_EVENT = 5026,       // wParam socket, lParam event (accept or close)
  UM_GUNZIP = 5124,             // private to the decompression dialog
};

// The lParam of a progress report from the session in slot, and back (-1: none).
// A front end that handles progress off its owner thread takes the slot from here
// instead of looking the socket up in the connection manager, which its owner
// thread changes as devices connect.
constexpr platform::LPARAM ProgressSlotParam(int slot) {
  return slot >= 0 ? platform::LPARAM{slot} + 1 : 0;
}
constexpr int SlotOfProgressParam(platform::LPARAM lParam) {
  return lParam > 0 && lParam <= 0x7fffffff ? static_cast<int>(lParam - 1) : -1;
}

enum SlotState : int {
  kSlotConnected = 100,
  kSlotRemoved = 101,
  kSlotReset = 102,
};

}  // namespace kivo
