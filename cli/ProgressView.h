// The console's output: log lines, one verdict line per device, and the progress
// of the slots in a run, either as bars redrawn in place under the log (a terminal)
// or as plain lines, one per slot and tenth of the way, so that a log file does not
// get one per packet.
//
// Used under the window lock only (the main thread's handlers).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/SlotPanelState.h"

namespace kivo::cli {

class ProgressView {
 public:
  ProgressView(std::FILE* out, bool terminal);

  void PrintLine(const std::string& line);
  // "result slot 2 device 13 PASS", or "... FAIL: " and the failure's text.
  void PrintVerdict(int slot, int deviceId, bool passed, const std::string& failure);
  // Shows the panels' progress if it changed since the last call.
  void Refresh(const SlotPanelState& panels);

  // The text of one slot's bar: "slot 0 [#####-----]  50% caption".
  static std::string BarText(int slot, const SlotPanel& panel);
  static std::string VerdictText(int slot, int deviceId, bool passed, const std::string& failure);

 private:
  void EraseBars();
  void DrawBars();

  std::FILE* m_out;
  bool m_bTerminal;
  std::vector<std::string> m_bars;  // on a terminal: the bars now on screen
  int m_nDrawn = 0;                 // lines of bars below the log
  std::vector<int> m_lastPrinted;   // otherwise: the last tenth printed per slot
};

}  // namespace kivo::cli
