#include "app/SlotPanelState.h"

#include "app/LogFormat.h"

namespace kivo {

SlotPanelState::SlotPanelState(int slots) : m_panels(static_cast<std::size_t>(slots > 0 ? slots : 0)) {}

void SlotPanelState::ResetPanels() {
  for (SlotPanel& panel : m_panels) {
    panel.picture = PanelPicture::kIdle;
    panel.caption.clear();
    panel.percent = 0;
    panel.progressVisible = true;
    panel.elapsedText.clear();
    panel.doneVisible = false;
  }
}

void SlotPanelState::BeginRun(std::uint64_t startMs) { m_nRunStartMs = startMs; }

void SlotPanelState::Connected(int slot, const std::string& label) {
  if (SlotPanel* panel = At(slot)) {
    panel->connected = true;
    panel->connectionLabel = label;
  }
}

void SlotPanelState::Removed(int slot) {
  if (SlotPanel* panel = At(slot)) {
    panel->connected = false;
    panel->connectionLabel.clear();
  }
}

void SlotPanelState::Reset(int slot) {
  if (SlotPanel* panel = At(slot)) {
    panel->picture = PanelPicture::kReset;
    panel->caption = "RESET!";
  }
}

void SlotPanelState::Progress(int slot, int percent, const std::string& caption) {
  if (SlotPanel* panel = At(slot)) {
    panel->picture = PanelPicture::kDownloading;
    panel->caption = caption;
    panel->percent = percent;
  }
}

int SlotPanelState::Passed(int slot, std::uint64_t nowMs) {
  if (SlotPanel* panel = At(slot)) {
    panel->doneVisible = true;
    panel->elapsedText = FormatElapsed(nowMs >= m_nRunStartMs ? nowMs - m_nRunStartMs : 0);
    panel->progressVisible = false;
    panel->picture = PanelPicture::kPassed;
    panel->caption = "PASS!";
  }
  return --m_nRemaining;
}

void SlotPanelState::Failed(int slot) {
  if (SlotPanel* panel = At(slot)) {
    panel->picture = PanelPicture::kFailed;
    panel->caption = "FAIL!";
  }
  for (SlotPanel& panel : m_panels) panel.elapsedText.clear();
}

}  // namespace kivo
