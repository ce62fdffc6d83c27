/*
 * Turns a session's events into StatusReport messages for the main window. ReportStatus formats
 * the text and keeps the first pass or fail as the device's only verdict. ReportProgress sends the
 * byte count with a cached, cut progress text. ReportDeviceError maps a device error code to its
 * failure report.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/Utf8.h"
#include "res/StringTable.h"
#include "session/DownloadSession.h"
#include "session/StatusReport.h"
#include "session/WindowMessages.h"

namespace kivo {

void DownloadSession::ReportStatus(unsigned msg, const char* format, std::int32_t i1,
                                   std::int32_t i2, ...) {
  bool lateVerdict = false;
  // The first pass or fail fixes m_verdict. Any later one goes out as UM_LOG with both values
  // zeroed.
  if (msg == UM_DOWNLOAD_PASS || msg == UM_DOWNLOAD_FAIL) {
    // A step that fails after a device error code was reported, say: the device
    // already has its verdict, the step's text still goes to the log.
    lateVerdict = m_verdict != Verdict::kNone;
    if (!lateVerdict) m_verdict = msg == UM_DOWNLOAD_PASS ? Verdict::kPassed : Verdict::kFailed;
  }
  StatusReport report;
  report.socket = m_socket;
  report.deviceId = m_nDeviceId;
  report.value1 = lateVerdict ? 0 : i1;
  report.value2 = lateVerdict ? 0 : i2;
  if (format) {
    char formatted[2048];
    va_list args;
    va_start(args, i2);
    int n = std::vsnprintf(formatted, sizeof formatted, format, args);
    va_end(args);
    if (n > 0) {
      // CopyUtf8Chars cuts the text to kStatusTextChars characters. If formatting fails or yields
      // nothing, no text is copied.
      platform::CopyUtf8Chars(formatted, kStatusTextChars, report.text, sizeof report.text);
    }
  }
  if (lateVerdict) msg = UM_LOG;
  if (m_hMainWnd) {
    m_hMainWnd->Send(msg, reinterpret_cast<platform::WPARAM>(&report),
                     msg == UM_DOWNLOAD_PROGRESS ? ProgressSlotParam(m_nSlot) : 0);
  }
}

void DownloadSession::ReportProgress(const char* text) {
  if (text == nullptr) text = "";
  // The text is cut again only when it changes or when nothing has been cut yet. Repeated reports
  // with the same text reuse m_strProgressText.
  if (m_strProgressSource != text || m_strProgressText.empty()) {
    m_strProgressSource = text;
    char cut[kStatusTextBytes];
    platform::CopyUtf8Chars(text, kStatusTextChars, cut, sizeof cut);
    m_strProgressText = cut;
  }
  StatusReport report;
  report.socket = m_socket;
  report.deviceId = m_nDeviceId;
  // The 64-bit count travels in two halves. For example, 5 GiB (0x140000000) gives value1
  // 0x40000000 and value2 1.
  report.value1 = static_cast<std::int32_t>(m_nBytesSent);
  report.value2 = static_cast<std::int32_t>(m_nBytesSent >> 32);
  std::memcpy(report.text, m_strProgressText.c_str(), m_strProgressText.size() + 1);
  if (m_hMainWnd) {
    m_hMainWnd->Send(UM_DOWNLOAD_PROGRESS, reinterpret_cast<platform::WPARAM>(&report),
                     ProgressSlotParam(m_nSlot));
  }
}

bool DownloadSession::ReportDeviceError(std::int32_t code) {
  struct DeviceError {
    std::int32_t code;
    int stringId;
    std::int32_t value1;
    std::int32_t value2;
  };
  // Codes -2 to -7 report the code itself with -1 as the second value. kFailureValue reports as a
  // write failure with 2 and 0, the same values the setup steps use.
  static constexpr DeviceError kErrors[] = {
      {-2, IDS_FAIL_WP, -2, -1},     {-3, IDS_FAIL_ERASE, -3, -1},
      {-4, IDS_FAIL_WRITE, -4, -1},  {-5, IDS_FAIL_AUTH, -5, -1},
      {-6, IDS_FAIL_SIZE, -6, -1},   {-7, IDS_FAIL_EXT4, -7, -1},
      {protocol::kFailureValue, IDS_WRITE_FAILED, 2, 0},
  };
  for (const DeviceError& e : kErrors) {
    if (e.code == code) {
      ReportStatus(UM_DOWNLOAD_FAIL, "%s", e.value1, e.value2, LoadString(e.stringId));
      return false;
    }
  }
  // An unknown code still fails the device. Every path returns false.
  ReportStatus(UM_DOWNLOAD_FAIL, "FAIL!", 0, 0);
  return false;
}

}  // namespace kivo
