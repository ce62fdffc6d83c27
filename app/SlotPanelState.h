// What the slot panels show and the run's counters, as the window's report
// handlers change them: per slot the picture, caption, progress, elapsed time and
// connection label; the devices still running; the run's start time.
//
// Toolkit-free. Each slot's panel has a lock of its own: a worker's progress report
// is stored on the worker's thread without a lock that other slots share, beside the
// window's handlers. Every other change and the counters belong to the window's
// owner, under its window lock; the front ends' refresh reads copies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ThreadSafety.h"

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
  std::uint64_t startMs = 0;    // when the slot's device took it (line mode)
};

class SlotPanelState {
 public:
  explicit SlotPanelState(int slots);
  // Copies take each slot's panel under its lock (a snapshot to draw from).
  SlotPanelState(const SlotPanelState& other);
  SlotPanelState& operator=(const SlotPanelState&) = delete;

  int Slots() const { return m_nSlots; }
  // A copy of the slot's panel, taken under its lock.
  SlotPanel Panel(int slot) const;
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
  // Line mode: a new device took the slot at nowMs. Its panel is idle again (the
  // last device's verdict stayed until now) and its times count from here, or from
  // the run's start when that is later.
  void Restart(int slot, std::uint64_t nowMs);
  void Removed(int slot);
  void Reset(int slot);
  // Any thread (the reporting worker's): takes only the slot's own lock, and
  // copies the caption only when it changed.
  void Progress(int slot, int percent, std::string_view caption);
  // Shows the done bar with the time since the run started; counts the device as
  // done and returns the devices still running.
  int Passed(int slot, std::uint64_t nowMs);
  // Also clears the elapsed time of every slot, unless only this one's device is
  // concerned (line mode: the other slots show other devices' verdicts).
  void Failed(int slot, bool everySlot = true);

 private:
  // Runs change on the slot's panel under its lock; nothing for other slots.
  template <typename Fn>
  void Change(int slot, Fn change) {
    if (!HasSlot(slot)) return;
    Slot& entry = m_slots[static_cast<std::size_t>(slot)];
    platform::MutexLock hold(entry.lock);
    change(entry.panel);
  }

  struct Slot {
    mutable platform::Mutex lock;
    SlotPanel panel GUARDED_BY(lock);
  };

  int m_nSlots;
  std::unique_ptr<Slot[]> m_slots;
  int m_nRemaining = 0;
  std::uint64_t m_nRunStartMs = 0;
};

}  // namespace kivo
