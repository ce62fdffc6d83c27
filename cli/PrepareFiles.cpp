#include "cli/PrepareFiles.h"

#include <cstdio>

#include "app/LogFormat.h"
#include "platform/Utf8.h"

namespace kivo::cli {

void PrintOsmLine(const std::string& text) {
  StatusReport report;  // socket -1: a line of no device
  platform::CopyUtf8Chars(text, kStatusTextChars, report.text, sizeof report.text);
  std::printf("%s\n", FormatLogLine(report, 0).c_str());
  std::fflush(stdout);
}

}  // namespace kivo::cli
