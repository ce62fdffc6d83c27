// What the slot panels show and the run's counters, as the window's report
// handlers change them: per slot the picture, caption, progress, elapsed time and
// connection label; the devices still running; the run's start time.
//
// Toolkit-free: the console draws from it now, the Qt window later. Not locked: the
// owner changes and reads it only under its window lock (inside message handlers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

enum class PanelPicture { kIdle, kDownloading, kReset, kPassed, kFailed };

struct SlotPanel {
  PanelPicture picture = PanelPicture::kIdle;
  std::string caption;
  int percent = 0;
  bool progressVisible = true;
  bool doneVisible = false;     // the green bar of a passed slot
  std::string elapsedText;
  bool connected = false;       // the connection bar is light blue
  std::string connectionLabel;
};

class SlotPanelState {
 public:
  explicit SlotPanelState(int slots);

  int Slots() const { return static_cast<int>(m_panels.size()); }
  const SlotPanel& Panel(int slot) const { return m_panels[static_cast<std::size_t>(slot)]; }
  bool HasSlot(int slot) const { return slot >= 0 && slot < Slots(); }

  // Every panel idle; the connection bars stay as they are.
  void ResetPanels();
  // A run started at startMs with this many devices.
  void BeginRun(std::uint64_t startMs);
  void SetRemaining(int devices) { m_nRemaining = devices; }
  int Remaining() const { return m_nRemaining; }
  std::uint64_t RunStartMs() const { return m_nRunStartMs; }

  // The changes of the reports; slots outside the panels are ignored.
  void Connected(int slot, const std::string& label);
  void Removed(int slot);
  void Reset(int slot);
  void Progress(int slot, int percent, const std::string& caption);
  // Shows the done bar with the time since the run started; counts the device as
  // done and returns the devices still running.
  int Passed(int slot, std::uint64_t nowMs);
  // Also clears the elapsed time of every slot.
  void Failed(int slot);

 private:
  SlotPanel* At(int slot) { return HasSlot(slot) ? &m_panels[static_cast<std::size_t>(slot)] : nullptr; }

  std::vector<SlotPanel> m_panels;
  int m_nRemaining = 0;
  std::uint64_t m_nRunStartMs = 0;
};

}  // namespace kivo
