// The window's report handling without a toolkit: panels, log lines, counts and the
// follow-ups, fed with reports for sockets that really hold slots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "app/ReportHandler.h"
#include "connections/ManagerFixture.h"
#include "session/WindowMessages.h"

namespace kivo::test {
namespace {

// The sink records every call the handler makes, in order, so the test can check them afterwards.
struct RecordingSink : ReportSink {
  void AppendLogLine(const std::string& line) override { lines.push_back(line); }
  void ScheduleStartCheck() override { ++startChecks; }
  void OnRunCompleted(int succeeded, int failed) override {
    completions.push_back({succeeded, failed});
  }
  void OnReport(unsigned msg, const StatusReport&, int slot) override {
    seen.emplace_back(msg, slot);
  }
  std::vector<std::string> lines;
  int startChecks = 0;
  std::vector<std::array<int, 2>> completions;
  std::vector<std::pair<unsigned, int>> seen;
};

// v is split into the low word (value1) and the high word (value2), the layout ReportCount reads
// back. strncpy stops one byte short, so the zeroed last byte always ends the text.
StatusReport Make(int socket, int id, const char* text, std::int64_t v = 0) {
  StatusReport r;
  r.socket = socket;
  r.deviceId = id;
  std::strncpy(r.text, text, sizeof r.text - 1);
  r.value1 = static_cast<std::int32_t>(v & 0xFFFFFFFF);
  r.value2 = static_cast<std::int32_t>(v >> 32);
  return r;
}

// Connects a device from each source in turn: the test's ends go to devices, the
// station's sockets of the slots they took (in slot order) to sockets. False when
// one of them did not take a slot.
bool ConnectDevices(ManagerFixture& f, std::initializer_list<const char*> sources,
                    std::vector<int>* devices, std::vector<int>* sockets) {
  for (const char* source : sources) {
    devices->push_back(f.Connect(source));
    // Waiting for the nth slot-state report after each connect keeps the devices in the listed
    // order. It returns false when one of them never takes a slot.
    if (!f.WaitForCount(UM_SLOT_STATE, devices->size())) return false;
  }
  // Sockets are gathered only after every device has connected, in the order of their slot-state
  // reports.
  for (const Report& slot : f.Of(UM_SLOT_STATE)) sockets->push_back(slot.socket);
  return true;
}

TEST(ReportHandler, ReportsDriveThePanelsTheLogAndTheRemainingCount) {
  ManagerFixture f(8);
  ASSERT_GT(f.Listen(), 0);
  std::vector<int> devices, sockets;
  ASSERT_TRUE(ConnectDevices(f, {"127.0.0.61", "127.0.0.62", "127.0.0.63"}, &devices, &sockets));
  const int s0 = sockets[0], s1 = sockets[1], s2 = sockets[2];

  SlotPanelState panels(8);
  RecordingSink sink;
  constexpr std::uint64_t start = 1000;
  constexpr std::uint64_t later = start + (75 * 60 + 3) * 1000;
  std::vector<std::string> texts;
  f.Call([&] {
    ReportHandler handler(f.Manager(), panels, sink);
    // The text is recorded after Handle because the handler may rewrite it: a pass report comes
    // back carrying the remaining count.
    auto handle = [&](unsigned msg, StatusReport r, std::uint64_t now = 1000) {
      handler.Handle(msg, r, now);
      texts.push_back(r.text);
    };
    handle(UM_SLOT_STATE, Make(s0, 105, "192.168.0.105", kSlotConnected));
    panels.BeginRun(start);
    panels.SetRemaining(3);
    // This progress comes before any START total. Slot 2 stays at 0 percent, and no log line is
    // written.
    handle(UM_DOWNLOAD_PROGRESS, Make(s2, 63, "Set Partition", 5));  // no total yet
    // A total of 3 bytes is announced. The later progress of 1 then gives 33 percent, and "Start"
    // is logged.
    handle(UM_DOWNLOAD_START, Make(s1, 62, "Start", 3));
    handle(UM_DOWNLOAD_PROGRESS, Make(s1, 62, "Download", 1));
    // The remaining count drops from 3 to 2. The report's text is replaced by the count, and that
    // text is what gets logged.
    handle(UM_DOWNLOAD_PASS, Make(s0, 61, "Completed.."), later);
    // A reset report with an empty text produces no log line.
    handle(UM_SLOT_STATE, Make(s1, 62, "", kSlotReset));
    handle(UM_DOWNLOAD_PASS, Make(s1, 62, "Completed.."), later);
    // A failure is logged with its own text. It does not lower the remaining count, but it clears
    // every elapsed time shown.
    handle(UM_DOWNLOAD_FAIL, Make(s2, 63, "FAIL! (DeviceInfo)", 12));
    handle(UM_LOG, Make(-1, -1, "accept() Error"));
    // Socket 9999 holds no slot, so the report reaches the sink as slot 8, one past the last panel
    // (see seen[9]).
    handle(UM_DOWNLOAD_PROGRESS, Make(9999, 1, "stray", 1));  // a socket without a slot
    handle(UM_SLOT_STATE, Make(s2, 63, "Removed!!", kSlotRemoved));
  });

  // The reset, the progress reports and the stray report add no lines.
  EXPECT_EQ(sink.lines, (std::vector<std::string>{
                            "<ID:0/105> 192.168.0.105",
                            "<ID:1/062> Start",
                            "<ID:0/061> Remain Port ....  2 ",
                            "<ID:1/062> Remain Port ....  1 ",
                            "<ID:2/063> FAIL! (DeviceInfo)",
                            "<OSM> accept() Error",
                            "<ID:2/063> Removed!!",
                        }));
  EXPECT_EQ(texts[4], "Remain Port ....  2 ") << "the pass report carries the count back";
  // Exactly one of the reports above asks for a start check.
  EXPECT_EQ(sink.startChecks, 1);
  // Two passes take 3 down to 1. The failure leaves the count as it was.
  EXPECT_EQ(panels.Remaining(), 1);
  // Every handled report reaches OnReport, the log report included.
  EXPECT_EQ(sink.seen.size(), 11u);
  EXPECT_EQ(sink.seen.back(), std::make_pair(unsigned{UM_SLOT_STATE}, 2));
  EXPECT_EQ(sink.seen[9], std::make_pair(unsigned{UM_DOWNLOAD_PROGRESS}, 8));

  const SlotPanel& p0 = panels.Panel(0);
  EXPECT_EQ(p0.connectionLabel, "0:[192.168.0.105]");
  EXPECT_TRUE(p0.connected);
  EXPECT_EQ(p0.picture, PanelPicture::kPassed);
  EXPECT_EQ(p0.caption, "PASS!");
  EXPECT_FALSE(p0.progressVisible);
  EXPECT_TRUE(p0.doneVisible);
  EXPECT_EQ(p0.elapsedText, "") << "a later failure clears every elapsed time";
  const SlotPanel& p1 = panels.Panel(1);
  EXPECT_EQ(p1.picture, PanelPicture::kPassed);
  const SlotPanel& p2 = panels.Panel(2);
  EXPECT_EQ(p2.picture, PanelPicture::kFailed);
  EXPECT_EQ(p2.caption, "FAIL!");
  // Progress that came before the total leaves the percent at 0.
  EXPECT_EQ(p2.percent, 0) << "progress before the total is known shows 0";
  EXPECT_FALSE(p2.connected);
  for (int fd : devices) close(fd);
}

// Slot 1 shows 1 of 3 bytes as 33 percent. Slot 0 passes 75:03.4 after the start at 500, which
// shows as " 75:03 ".
TEST(ReportHandler, ElapsedTimeAndPercentOfAPassedAndADownloadingSlot) {
  ManagerFixture f(8);
  ASSERT_GT(f.Listen(), 0);
  int a = f.Connect("127.0.0.71");
  int b = f.Connect("127.0.0.72");
  ASSERT_TRUE(f.WaitForCount(UM_SLOT_STATE, 2));
  const std::vector<Report> slots = f.Of(UM_SLOT_STATE);
  SlotPanelState panels(8);
  RecordingSink sink;
  f.Call([&] {
    ReportHandler handler(f.Manager(), panels, sink);
    panels.BeginRun(500);
    panels.SetRemaining(2);
    StatusReport start = Make(slots[1].socket, 72, "", 3);
    handler.Handle(UM_DOWNLOAD_START, start, 500);
    StatusReport progress = Make(slots[1].socket, 72, "BOOT", 1);
    handler.Handle(UM_DOWNLOAD_PROGRESS, progress, 500);
    StatusReport pass = Make(slots[0].socket, 71, "Completed..");
    handler.Handle(UM_DOWNLOAD_PASS, pass, 500 + (75 * 60 + 3) * 1000 + 400);
  });
  EXPECT_EQ(panels.Panel(0).elapsedText, " 75:03 ");
  EXPECT_EQ(panels.Panel(1).percent, 33);
  EXPECT_EQ(panels.Panel(1).caption, "BOOT");
  EXPECT_EQ(panels.Panel(1).picture, PanelPicture::kDownloading);
  close(a);
  close(b);
}

TEST(ReportHandler, InLineModeAVerdictStaysUntilTheNextDeviceTakesTheSlot) {
  ManagerFixture f(8);
  ASSERT_GT(f.Listen(), 0);
  std::vector<int> devices, sockets;
  ASSERT_TRUE(ConnectDevices(f, {"127.0.0.81", "127.0.0.82", "127.0.0.83"}, &devices, &sockets));
  const int s0 = sockets[0], s1 = sockets[1], s2 = sockets[2];
  SlotPanelState panels(8);
  RecordingSink sink;
  SlotPanel freed, next;
  f.Call([&] {
    ReportHandler handler(f.Manager(), panels, sink);
    // Line mode keeps each slot's verdict and counts each device's time from its own start.
    handler.SetLineMode(true);
    auto handle = [&](unsigned msg, StatusReport r, std::uint64_t now) {
      handler.Handle(msg, r, now);
    };
    // This device connects at 500, before the run is armed at 1000. Its time therefore counts from
    // 1000, and its pass at 31000 reads 00:30.
    handle(UM_SLOT_STATE, Make(s1, 82, "127.0.0.82", kSlotConnected), 500);
    panels.BeginRun(1000);  // armed after the device of slot 1 connected
    // This device connects at 5000, after arming, so its pass at 70000 reads 01:05.
    handle(UM_SLOT_STATE, Make(s0, 81, "127.0.0.81", kSlotConnected), 5000);
    handle(UM_DOWNLOAD_START, Make(s0, 81, "Start", 4), 5000);
    handle(UM_DOWNLOAD_PROGRESS, Make(s0, 81, "BOOT", 2), 6000);
    handle(UM_DOWNLOAD_PASS, Make(s0, 81, "Completed.."), 5000 + 65 * 1000);
    handle(UM_DOWNLOAD_PASS, Make(s1, 82, "Completed.."), 1000 + 30 * 1000);
    // In line mode this failure leaves the other slots' times as they are.
    handle(UM_DOWNLOAD_FAIL, Make(s2, 83, "FAIL! (DeviceInfo)", 12), 80000);
    handle(UM_SLOT_STATE, Make(s0, 81, "Removed!!", kSlotRemoved), 81000);
    // The copy is taken after the device left: the verdict, the done mark and the time are still
    // there.
    freed = panels.Panel(0);
    // The next device to take slot 0 clears the panel: idle picture, empty caption, 0 percent, no
    // time, progress shown.
    handle(UM_SLOT_STATE, Make(s0, 84, "127.0.0.84", kSlotConnected), 90000);
    next = panels.Panel(0);
  });
  // Times count from the device's own start: its connection, or the arming when it
  // was connected before; a failure elsewhere leaves them.
  EXPECT_EQ(freed.elapsedText, " 01:05 ");
  EXPECT_EQ(panels.Panel(1).elapsedText, " 00:30 ");
  EXPECT_EQ(panels.Panel(2).picture, PanelPicture::kFailed);
  EXPECT_EQ(freed.picture, PanelPicture::kPassed) << "the verdict outlives the connection";
  EXPECT_TRUE(freed.doneVisible);
  EXPECT_FALSE(freed.connected);
  EXPECT_EQ(next.picture, PanelPicture::kIdle);
  EXPECT_EQ(next.caption, "");
  EXPECT_EQ(next.percent, 0);
  EXPECT_TRUE(next.progressVisible);
  EXPECT_FALSE(next.doneVisible);
  EXPECT_EQ(next.elapsedText, "");
  EXPECT_TRUE(next.connected);
  EXPECT_EQ(next.connectionLabel, "0:[127.0.0.84]");
  for (int fd : devices) close(fd);
}

// StartRun returns 0 when it starts a run and -1 while one is running. The refusal is logged
// through the manager, not through the sink.
TEST(ReportHandler, AStartDuringARunIsRefusedAndTheCompletionIsCounted) {
  ManagerFixture f(8);
  ASSERT_GT(f.Listen(), 0);
  SlotPanelState panels(8);
  RecordingSink sink;
  int first = -2, second = -2;
  f.Call([&] {
    ReportHandler handler(f.Manager(), panels, sink);
    DownloadSettings settings;
    settings.DeviceInfo = 1;
    first = handler.StartRun(settings, 0);
    second = handler.StartRun(settings, 0);  // the completion cannot have come yet
    StatusReport done;
    // A default report has socket -1, so this pass means the run completed. The sink gets the
    // counts 0/0 and an <OSM> line.
    handler.Handle(UM_DOWNLOAD_PASS, done, 0);
  });
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(f.Of(UM_LOG).at(0).text, "Start request ignored: a run is in progress.");
  EXPECT_EQ(sink.completions, (std::vector<std::array<int, 2>>{{0, 0}}));
  EXPECT_EQ(sink.lines, (std::vector<std::string>{
                            "<OSM> All threads completed. (succeed 0 / failed 0)"}));
  // The run's own supervisor reports too; the manager may end only after it has.
  EXPECT_TRUE(f.WaitForCount(UM_DOWNLOAD_PASS, 1, 20000));
}

// Counts the progress each slot was told of; the rest on the owner thread only.
struct ProgressCountingSink : ReportSink {
  void AppendLogLine(const std::string&) override {}
  void ScheduleStartCheck() override {}
  void OnRunCompleted(int, int) override {}
  void OnReport(unsigned msg, const StatusReport&, int slot) override {
    // Workers call this at the same time from several threads, so the counters are atomic. Index 8
    // collects reports that have no slot.
    if (msg == UM_DOWNLOAD_PROGRESS && slot >= 0 && slot <= 8) ++progress[slot];
  }
  std::array<std::atomic<int>, 9> progress{};  // the last one: reports without a slot
};

// The front ends hand progress over on the worker without any lock, while their
// owner thread accepts devices into the manager: the slot comes from the report,
// not from the manager's map of sockets that the accepts change (run under TSan).
TEST(ReportHandler, WorkersProgressReachesTheSlotItNamesWhileDevicesConnect) {
  ManagerFixture f(8);
  ASSERT_GT(f.Listen(), 0);
  std::vector<int> devices, sockets;
  ASSERT_TRUE(ConnectDevices(f, {"127.0.0.81", "127.0.0.82", "127.0.0.83"}, &devices, &sockets));
  SlotPanelState panels(8);
  ProgressCountingSink sink;
  // The handler is built outside Call so the workers can reach it. The START reports below give
  // each slot a total of 1000.
  ReportHandler handler(f.Manager(), panels, sink);
  f.Call([&] {
    for (int slot = 0; slot < 3; ++slot) {
      StatusReport start = Make(sockets[static_cast<std::size_t>(slot)], 81 + slot, "", 1000);
      handler.Handle(UM_DOWNLOAD_START, start, 0);
    }
  });

  constexpr int kAtLeast = 2000;
  std::atomic<bool> connecting{true};
  std::array<int, 3> sent{};
  std::vector<std::thread> workers;
  for (int slot = 0; slot < 3; ++slot) {
    workers.emplace_back([&, slot] {
      const int socket = sockets[static_cast<std::size_t>(slot)];
      const std::string caption = "slot" + std::to_string(slot) + ".img";
      int n = 0;
      // Each worker sends at least 2000 reports, and more while the main thread is still
      // connecting devices. n % 1000 keeps the percent below 100 until the final report of 1000.
      for (; n < kAtLeast || connecting; ++n) {
        StatusReport r = Make(socket, 81 + slot, caption.c_str(), n % 1000);
        handler.HandleProgress(r, ProgressSlotParam(slot));
      }
      StatusReport last = Make(socket, 81 + slot, caption.c_str(), 1000);
      handler.HandleProgress(last, ProgressSlotParam(slot));
      // The final report is counted too, hence n + 1.
      sent[static_cast<std::size_t>(slot)] = n + 1;
    });
  }
  std::vector<int> later;
  // Four more devices connect while the workers run, changing the manager's map of sockets.
  const bool connected = ConnectDevices(
      f, {"127.0.0.84", "127.0.0.85", "127.0.0.86", "127.0.0.87"}, &devices, &later);
  // The workers are stopped only after the connects end, and joined before the asserts so that
  // none of them outlives the locals.
  connecting = false;
  for (auto& w : workers) w.join();
  ASSERT_TRUE(connected);

  for (int slot = 0; slot < 3; ++slot) {
    SCOPED_TRACE(slot);
    const SlotPanel panel = panels.Panel(slot);
    // The last report wins: 100 percent with the slot's own caption. The counts show that every
    // report reached the sink under the slot it named.
    EXPECT_EQ(panel.percent, 100);
    EXPECT_EQ(panel.caption, "slot" + std::to_string(slot) + ".img");
    EXPECT_EQ(panel.picture, PanelPicture::kDownloading);
    EXPECT_EQ(sink.progress[static_cast<std::size_t>(slot)], sent[static_cast<std::size_t>(slot)]);
  }
  // A slot outside the panels changes none and is handed on as no slot; a report
  // that names no slot is looked up by its socket (owner thread).
  StatusReport stray = Make(sockets[0], 81, "stray", 1);
  // Slot 99 is outside the eight panels. It changes none and is counted as slot 8.
  handler.HandleProgress(stray, ProgressSlotParam(99));
  f.Call([&] {
    StatusReport unnamed = Make(sockets[1], 82, "unnamed", 500);
    // An lParam of 0 names no slot, so the socket is looked up. 500 of 1000 gives 50 percent.
    handler.HandleProgress(unnamed, 0);
  });
  EXPECT_EQ(sink.progress[8], 1);
  EXPECT_EQ(panels.Panel(0).caption, "slot0.img");
  EXPECT_EQ(panels.Panel(1).caption, "unnamed");
  EXPECT_EQ(panels.Panel(1).percent, 50);
  for (int fd : devices) close(fd);
}

}  // namespace
}  // namespace kivo::test
