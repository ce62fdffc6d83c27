/*
 * Turns engine reports into panel changes, log lines and sink calls. Handle maps the report's
 * socket to a slot through the manager and dispatches by message. A pass report with socket -1
 * ends the run instead. Progress relies on the total that the start report stored for its slot.
 * StartRun and ArmLine reset the panels before the manager starts its workers. In line mode the
 * manager adds each ended device into m_lineCounts.
 */
#include "app/ReportHandler.h"

#include "app/LogFormat.h"
#include "platform/Utf8.h"
#include "session/WindowMessages.h"

namespace kivo {
namespace {

void SetText(StatusReport& report, const std::string& text) {
  // The text is cut to kStatusTextChars characters and to the size of the report's buffer.
  platform::CopyUtf8Chars(text, kStatusTextChars, report.text, sizeof report.text);
}

}  // namespace

ReportHandler::ReportHandler(CKivo3DlgImp& manager, SlotPanelState& panels, ReportSink& sink)
    : m_manager(manager), m_panels(panels), m_sink(sink) {}

void ReportHandler::Log(const StatusReport& report, int slot) {
  m_sink.AppendLogLine(FormatLogLine(report, slot));
}

void ReportHandler::Completed(StatusReport& report) {
  int counts[2] = {0, 0};
  m_manager.OnAllThreadsCompleted(counts, 2);  // sends the slots' removals first
  SetText(report, FormatCompletion(counts[0], counts[1]));
  m_sink.OnRunCompleted(counts[0], counts[1]);
  // The slot count stands for "no slot" here. The socket is -1, so the line starts with "<OSM> ".
  Log(report, m_panels.Slots());
}

bool ReportHandler::Handle(unsigned msg, StatusReport& report, std::uint64_t nowMs) {
  // Only ids from UM_DOWNLOAD_START to UM_SLOT_STATE are taken. An id in that range without a case
  // still reaches OnReport.
  if (msg < UM_DOWNLOAD_START || msg > UM_SLOT_STATE) return false;
  if (msg == UM_DOWNLOAD_PASS && report.socket == -1) {
    Completed(report);
    m_sink.OnReport(msg, report, m_panels.Slots());
    return true;
  }
  const int slot = m_manager.SlotOfSocket(report.socket);
  switch (msg) {
    case UM_DOWNLOAD_START:
      // Stores the 64-bit total that Progress later divides by for this slot.
      m_manager.SlotTotal(slot, ReportCount(report));
      Log(report, slot);  // the panel turns white with the first progress
      break;
    case UM_DOWNLOAD_PROGRESS:
      Progress(report, slot);
      // Progress has already called OnReport, so returning here avoids a second call.
      return true;
    case UM_DOWNLOAD_PASS: {
      const int remaining = m_panels.Passed(slot, nowMs);
      // A line has no count of devices still to come: the session's text stays.
      if (!m_manager.LineArmed() && m_manager.LineSessions() == 0) {
        SetText(report, FormatRemain(remaining));
      }
      Log(report, slot);
      break;
    }
    case UM_DOWNLOAD_FAIL:
      // Outside line mode a failure is allowed to change panels beyond its own. In line mode it
      // touches only its own panel.
      m_panels.Failed(slot, !m_bLineMode);
      Log(report, slot);
      break;
    case UM_LOG:
      Log(report, slot);
      break;
    case UM_SLOT_STATE:
      if (report.value1 == kSlotConnected) {
        m_sink.ScheduleStartCheck();
        // The restart clears the previous device's verdict before Connected sets the new label.
        if (m_bLineMode) m_panels.Restart(slot, nowMs);
        m_panels.Connected(slot, FormatConnectionLabel(slot, report.text));
        Log(report, slot);
      } else if (report.value1 == kSlotRemoved) {
        m_panels.Removed(slot);
        Log(report, slot);
      } else if (report.value1 == kSlotReset) {
        // A reset changes the panel but writes no log line.
        m_panels.Reset(slot);
      }
      break;
    default:
      break;
  }
  m_sink.OnReport(msg, report, slot);
  return true;
}

void ReportHandler::Progress(const StatusReport& report, int slot) {
  // No log line: this comes after every packet.
  const std::uint64_t total = m_manager.SlotTotal(slot, 0);
  m_panels.Progress(slot, ProgressPercent(ReportCount(report), total), report.text);
  m_sink.OnReport(UM_DOWNLOAD_PROGRESS, report, slot);
}

void ReportHandler::HandleProgress(StatusReport& report, platform::LPARAM lParam) {
  const int slot = SlotOfProgressParam(lParam);
  if (slot >= 0) {
    // A slot past the last panel is passed as Slots(), which changes no panel.
    Progress(report, slot < m_panels.Slots() ? slot : m_panels.Slots());
  } else {
    Handle(UM_DOWNLOAD_PROGRESS, report, 0);  // progress reads no clock
  }
}

int ReportHandler::StartRun(const DownloadSettings& settings, std::uint64_t nowMs) {
  // -1 tells the caller the start was refused.
  if (m_manager.RefuseStartWhileRunning()) return -1;
  m_panels.ResetPanels();
  m_panels.BeginRun(nowMs);
  // Remaining shows 0 while the workers start, then the number actually started.
  m_panels.SetRemaining(0);
  const int started = m_manager.StartDownload(settings);
  m_panels.SetRemaining(started);
  return started;
}

int ReportHandler::ArmLine(const DownloadSettings& settings, std::uint64_t nowMs) {
  // Armed again while devices of the last arming still run: their panels and times
  // go on as they were.
  if (!m_manager.LineArmed() && m_manager.LineSessions() == 0) {
    m_panels.ResetPanels();
    m_panels.BeginRun(nowMs);
    // The pass and fail counts restart only on a fresh arming, together with the panels.
    m_lineCounts[0] = m_lineCounts[1] = 0;
  }
  m_panels.SetRemaining(0);
  return m_manager.ArmLine(settings);
}

int ReportHandler::LineDeviceEnded(int slot) {
  // The manager adds the ended worker's result into the two entries, passed and failed.
  return m_manager.OnLineDeviceEnded(slot, m_lineCounts, 2);
}

}  // namespace kivo
