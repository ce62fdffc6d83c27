// Message numbers of the main window. Reports travel as a StatusReport* in wParam.
#pragma once

namespace kivo {

enum WindowMessage : unsigned {
  UM_DOWNLOAD_START = 4024,     // value1/value2: total bytes, low and high words
  UM_DOWNLOAD_PASS = 4025,      // a device passed; socket -1: the run completed
  UM_DOWNLOAD_PROGRESS = 4026,  // value1/value2: bytes sent so far, low and high words
  UM_DOWNLOAD_FAIL = 4027,      // a device failed; value1 is the failure code
  UM_LOG = 4028,                // a line for the log view
  UM_SLOT_STATE = 4029,         // value1: 100 connected, 101 removed, 102 reset
  UM_START_REQUEST = 5025,      // the auto-start rule asks for a run
  UM_SOCKET_EVENT = 5026,       // wParam socket, lParam event (accept or close)
  UM_GUNZIP = 5124,             // private to the decompression dialog
};

enum SlotState : int {
  kSlotConnected = 100,
  kSlotRemoved = 101,
  kSlotReset = 102,
};

}  // namespace kivo
