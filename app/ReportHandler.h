// The window's handling of the engine's reports, without a toolkit: each report
// becomes panel changes (SlotPanelState), a log line and the front end's follow-ups
// (ReportSink), asking the connection manager for the slot, the slot's total and,
// at the end of a run, the counts.
//
// Used under the window lock on the window's owner thread, except Progress, which
// both front ends call on the reporting worker's thread without any lock: it reads
// only the slot's total, which stays unchanged while the slot's worker runs, and
// stores into the slot's own panel under that panel's lock.
#pragma once

#include <cstdint>
#include <string>

#include "app/SlotPanelState.h"
#include "connections/CKivo3DlgImp.h"
#include "platform/Window.h"
#include "session/StatusReport.h"

namespace kivo {

// What a front end does besides the panels.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  // One line for the log view, without the line end.
  virtual void AppendLogLine(const std::string& line) = 0;
  // A device took a slot: check the auto-start rule 500 ms from now.
  virtual void ScheduleStartCheck() = 0;
  // The run ended; the controls may be used again.
  virtual void OnRunCompleted(int succeeded, int failed) = 0;
  // After every handled report (slot as the manager gave it; not below the slot
  // count for a socket without a slot): indicator lamps, the test program.
  virtual void OnReport(unsigned msg, const StatusReport& report, int slot) {
    (void)msg, (void)report, (void)slot;
  }
};

class ReportHandler {
 public:
  ReportHandler(CKivo3DlgImp& manager, SlotPanelState& panels, ReportSink& sink);

  // Line mode: each device that takes a slot gets a clean panel, which then keeps
  // its verdict until the next device takes the slot; a failure touches only its
  // own panel.
  void SetLineMode(bool lineMode) { m_bLineMode = lineMode; }

  // Handles UM_DOWNLOAD_START to UM_SLOT_STATE; false for any other message. The
  // pass handler rewrites the report's text with the remaining count. Owner thread
  // only: it looks the report's socket up in the manager.
  bool Handle(unsigned msg, StatusReport& report, std::uint64_t nowMs);
  // A progress report of the session in slot (SlotOfProgressParam; a slot outside
  // the panels changes none): the panel's percent and caption, then the sink's
  // OnReport. Any thread, beside the owner's handlers and other slots' progress.
  void Progress(const StatusReport& report, int slot);
  // Progress with the slot its lParam names, or else Handle (owner thread only then,
  // for senders that name no slot): what a front end does with UM_DOWNLOAD_PROGRESS.
  void HandleProgress(StatusReport& report, platform::LPARAM lParam);
  // Starts a run: refused (the manager logs why) while one is in progress, else
  // every panel idle, the start time taken, the workers started and counted.
  // Returns the number of workers, or -1 when refused.
  [[nodiscard]] int StartRun(const DownloadSettings& settings, std::uint64_t nowMs);
  // Line mode: arms the line (every panel idle, the counts since armed at 0); -1
  // when refused. LineDeviceEnded handles UM_LINE_DEVICE_ENDED: the slot's worker is
  // reaped and counted, its slot freed. Returns the worker's exit code, -1 if none.
  [[nodiscard]] int ArmLine(const DownloadSettings& settings, std::uint64_t nowMs);
  [[nodiscard]] int LineDeviceEnded(int slot);
  int LinePassed() const { return m_lineCounts[0]; }
  int LineFailed() const { return m_lineCounts[1]; }

 private:
  void Log(const StatusReport& report, int slot);
  void Completed(StatusReport& report);

  CKivo3DlgImp& m_manager;
  SlotPanelState& m_panels;
  ReportSink& m_sink;
  int m_lineCounts[2] = {0, 0};  // passed, failed since the line was armed
  bool m_bLineMode = false;
};

}  // namespace kivo
