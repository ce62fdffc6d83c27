/*
 * Wraps a window as a log sink: each line is cut to the report's text size, placed in a
 * StatusReport and sent as UM_LOG; a null window drops it.
 */
#include "firmware/PackageMd5Log.h"

#include "platform/Utf8.h"
#include "session/StatusReport.h"
#include "session/WindowMessages.h"

namespace kivo {

Md5LogSink Md5LogToWindow(platform::Window* window) {
  return [window](const std::string& line) {
    if (window == nullptr) return;
    StatusReport report;  // socket -1, device id -1, integers 0 and 0
    platform::CopyUtf8Chars(line, kStatusTextChars, report.text, sizeof report.text);
    window->Send(UM_LOG, reinterpret_cast<platform::WPARAM>(&report), 0);
  };
}

}  // namespace kivo
