/*
 * Keeps one slot panel per slot behind that slot's own mutex. Every change goes through Change,
 * which ignores slots outside the panels and runs a small edit on the panel under that slot's
 * lock. Panel returns a copy taken under the same lock. The remaining-device counter and the run
 * start time are plain fields with no lock of their own.
 */
#include "app/SlotPanelState.h"

#include <algorithm>

#include "app/LogFormat.h"

namespace kivo {

// A zero or negative count gives an empty array, so HasSlot rejects every slot and every change is
// ignored.
SlotPanelState::SlotPanelState(int slots)
    : m_nSlots(slots > 0 ? slots : 0),
      m_slots(std::make_unique<Slot[]>(static_cast<std::size_t>(m_nSlots))) {}

// Delegates first so the copy gets fresh mutexes of its own. Each panel is then copied out under
// the source lock and stored under the new lock, and the two locks are never held at once.
SlotPanelState::SlotPanelState(const SlotPanelState& other)
    : SlotPanelState(other.m_nSlots) {
  m_nRemaining = other.m_nRemaining;
  m_nRunStartMs = other.m_nRunStartMs;
  for (int slot = 0; slot < Slots(); ++slot) {
    const SlotPanel panel = other.Panel(slot);
    Change(slot, [&](SlotPanel& mine) { mine = panel; });
  }
}

SlotPanel SlotPanelState::Panel(int slot) const {
  // Unlike Change, this does no range check, so the caller must pass a slot for which HasSlot
  // holds.
  const Slot& entry = m_slots[static_cast<std::size_t>(slot)];
  platform::MutexLock hold(entry.lock);
  return entry.panel;
}

namespace {

// Leaves connected, connectionLabel and startMs as they are, which is how ResetPanels keeps the
// connection bars and line-mode start times.
void MakeIdle(SlotPanel& panel) {
  panel.picture = PanelPicture::kIdle;
  panel.caption.clear();
  panel.percent = 0;
  panel.progressVisible = true;
  panel.elapsedText.clear();
  panel.doneVisible = false;
}

}  // namespace

void SlotPanelState::ResetPanels() {
  for (int slot = 0; slot < Slots(); ++slot) Change(slot, MakeIdle);
}

void SlotPanelState::Restart(int slot, std::uint64_t nowMs) {
  Change(slot, [nowMs](SlotPanel& panel) {
    MakeIdle(panel);
    panel.startMs = nowMs;
  });
}

void SlotPanelState::BeginRun(std::uint64_t startMs) { m_nRunStartMs = startMs; }

void SlotPanelState::Connected(int slot, const std::string& label) {
  Change(slot, [&](SlotPanel& panel) {
    panel.connected = true;
    panel.connectionLabel = label;
  });
}

void SlotPanelState::Removed(int slot) {
  Change(slot, [](SlotPanel& panel) {
    panel.connected = false;
    panel.connectionLabel.clear();
  });
}

void SlotPanelState::Reset(int slot) {
  Change(slot, [](SlotPanel& panel) {
    panel.picture = PanelPicture::kReset;
    panel.caption = "RESET!";
  });
}

void SlotPanelState::Progress(int slot, int percent, std::string_view caption) {
  Change(slot, [&](SlotPanel& panel) {
    panel.picture = PanelPicture::kDownloading;
    // The comparison avoids reassigning the string on every progress report that repeats the same
    // caption.
    if (panel.caption != caption) panel.caption = caption;
    panel.percent = percent;
  });
}

int SlotPanelState::Passed(int slot, std::uint64_t nowMs) {
  Change(slot, [&](SlotPanel& panel) {
    // Time counts from the later of the run start and the slot's own start. For example, a run
    // started at 1000, a slot restarted at 5000 and a pass at 8000 give 3000 ms. A clock reading
    // earlier than the start gives 0 instead of a wrapped unsigned difference.
    const std::uint64_t startMs = std::max(m_nRunStartMs, panel.startMs);
    panel.doneVisible = true;
    panel.elapsedText = FormatElapsed(nowMs >= startMs ? nowMs - startMs : 0);
    panel.progressVisible = false;
    panel.picture = PanelPicture::kPassed;
    panel.caption = "PASS!";
  });
  // The decrement is outside Change, so it happens for any slot number passed in.
  return --m_nRemaining;
}

void SlotPanelState::Failed(int slot, bool everySlot) {
  Change(slot, [](SlotPanel& panel) {
    panel.picture = PanelPicture::kFailed;
    panel.caption = "FAIL!";
  });
  // With everySlot false, only this slot's picture and caption change and the other slots' times
  // stay shown.
  if (!everySlot) return;
  for (int other = 0; other < Slots(); ++other) {
    Change(other, [](SlotPanel& panel) { panel.elapsedText.clear(); });
  }
}

}  // namespace kivo
