// Slot panels written by eight workers at once, each to its own slot and without
// any other lock, while the owner changes other slots and copies snapshots to draw:
// every snapshot shows each slot's progress as one whole report (percent and caption
// from the same call) and never going back. Meant to be run under TSan as well.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/SlotPanelState.h"

namespace kivo::test {
namespace {

constexpr int kSlots = 8;
constexpr int kReports = 2000;

// The caption that goes with a percent: it changes every ten percent.
std::string CaptionOf(int percent) { return "image" + std::to_string(percent / 10) + ".img"; }

TEST(SlotPanelState, WorkersStoreProgressBesideTheOwnersChangesAndSnapshots) {
  SlotPanelState panels(kSlots);
  std::atomic<int> running{kSlots};
  std::vector<std::thread> workers;
  for (int slot = 0; slot < kSlots; ++slot) {
    workers.emplace_back([&, slot] {
      for (int i = 0; i < kReports; ++i) {
        const int percent = i * 100 / kReports;
        panels.Progress(slot, percent, CaptionOf(percent));
      }
      --running;
    });
  }
  std::vector<int> last(kSlots, 0);
  int snapshots = 0;
  while (running > 0 || snapshots == 0) {
    panels.Connected(snapshots % kSlots, "<ID:" + std::to_string(snapshots) + ">");
    const SlotPanelState snapshot = panels;
    for (int slot = 0; slot < kSlots; ++slot) {
      const SlotPanel panel = snapshot.Panel(slot);
      if (panel.picture != PanelPicture::kDownloading) continue;
      EXPECT_EQ(panel.caption, CaptionOf(panel.percent)) << slot;
      EXPECT_GE(panel.percent, last[static_cast<std::size_t>(slot)]) << slot;
      last[static_cast<std::size_t>(slot)] = panel.percent;
    }
    ++snapshots;
  }
  for (auto& w : workers) w.join();
  for (int slot = 0; slot < kSlots; ++slot) {
    EXPECT_EQ(panels.Panel(slot).percent, (kReports - 1) * 100 / kReports);
    EXPECT_TRUE(panels.Panel(slot).connected || slot >= snapshots);
  }
}

}  // namespace
}  // namespace kivo::test
