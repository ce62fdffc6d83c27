/*
 * Renders log lines and slot progress for the console. On a terminal, Refresh builds one bar for
 * each slot that is not idle. Only when that text differs from what is on screen does it erase the
 * old block and draw the new one. PrintLine erases the bars, prints its line, and redraws them
 * below, so log output and bars never interleave. Without a terminal, Refresh prints a "progress"
 * line for a downloading slot only when its percent enters a new tenth. m_nDrawn must match the
 * number of bar lines actually written, since EraseBars moves the cursor back by that count.
 */
#include "cli/ProgressView.h"

namespace kivo::cli {
namespace {

constexpr int kBarWidth = 20;

// Reset, pass and fail replace the caption in a bar. Idle and downloading give "", so BarText
// falls back to the panel's caption.
const char* PictureName(PanelPicture picture) {
  switch (picture) {
    case PanelPicture::kIdle: return "";
    case PanelPicture::kDownloading: return "";
    case PanelPicture::kReset: return "RESET!";
    case PanelPicture::kPassed: return "PASS!";
    case PanelPicture::kFailed: return "FAIL!";
  }
  return "";
}

}  // namespace

ProgressView::ProgressView(std::FILE* out, bool terminal) : m_out(out), m_bTerminal(terminal) {}

std::string ProgressView::BarText(int slot, const SlotPanel& panel) {
  // A passed slot shows its done bar in place of the progress bar.
  const int percentShown = panel.doneVisible ? 100 : panel.percent;
  // Integer scaling to 20 cells: 50% gives 10 '#' and 10 '-', and 37% gives 7 '#'.
  const int filled = percentShown * kBarWidth / 100;
  std::string text = "slot " + std::to_string(slot) + " [" + std::string(filled, '#') +
                     std::string(kBarWidth - filled, '-') + "] ";
  std::string percent = std::to_string(percentShown) + "%";
  // Right-aligns the percent in four columns: "5%" gets two leading spaces and "100%" none.
  text += std::string(4 - (percent.size() < 4 ? percent.size() : 4), ' ') + percent + " ";
  const char* state = PictureName(panel.picture);
  text += *state ? state : panel.caption;
  if (!panel.elapsedText.empty()) text += panel.elapsedText;
  return text;
}

std::string ProgressView::VerdictText(int slot, int deviceId, bool passed,
                                      const std::string& failure) {
  std::string text = "result slot " + std::to_string(slot) + " device " + std::to_string(deviceId);
  return passed ? text + " PASS" : text + " FAIL: " + failure;
}

void ProgressView::PrintVerdict(int slot, int deviceId, bool passed, const std::string& failure) {
  PrintLine(VerdictText(slot, deviceId, passed, failure));
}

void ProgressView::EraseBars() {
  if (m_nDrawn > 0) std::fprintf(m_out, "\x1b[%dF\x1b[J", m_nDrawn);  // up, clear below
  m_nDrawn = 0;
}

void ProgressView::DrawBars() {
  for (const std::string& bar : m_bars) std::fprintf(m_out, "%s\n", bar.c_str());
  m_nDrawn = static_cast<int>(m_bars.size());
}

void ProgressView::PrintLine(const std::string& line) {
  EraseBars();
  std::fprintf(m_out, "%s\n", line.c_str());
  DrawBars();
  std::fflush(m_out);
}

void ProgressView::Refresh(const SlotPanelState& panels) {
  if (m_bTerminal) {
    std::vector<std::string> bars;
    for (int slot = 0; slot < panels.Slots(); ++slot) {
      const SlotPanel& panel = panels.Panel(slot);
      if (panel.picture != PanelPicture::kIdle) bars.push_back(BarText(slot, panel));
    }
    // An unchanged frame writes nothing, not even an erase.
    if (bars == m_bars) return;
    EraseBars();
    m_bars = std::move(bars);
    DrawBars();
    std::fflush(m_out);
    return;
  }
  // Slots new since the last call start at -1, so their first downloading tenth, even 0, always
  // prints.
  m_lastPrinted.resize(static_cast<std::size_t>(panels.Slots()), -1);
  for (int slot = 0; slot < panels.Slots(); ++slot) {
    const SlotPanel& panel = panels.Panel(slot);
    int& last = m_lastPrinted[static_cast<std::size_t>(slot)];
    if (panel.picture != PanelPicture::kDownloading) continue;
    const int tenth = panel.percent / 10;
    if (tenth == last) continue;
    last = tenth;
    std::fprintf(m_out, "progress %s\n", BarText(slot, panel).c_str());
    std::fflush(m_out);
  }
}

}  // namespace kivo::cli
