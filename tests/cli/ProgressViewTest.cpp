// The console's progress output: plain lines once per slot and tenth, bars redrawn
// under the log on a terminal only when they change.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/ProgressView.h"

namespace kivo::cli {
namespace {

// Captures what a view writes.
class Capture {
 public:
  // std::tmpfile makes a nameless file that is removed when fclose closes it in the destructor.
  Capture() : m_file(std::tmpfile()) {}
  ~Capture() { std::fclose(m_file); }
  std::FILE* File() { return m_file; }
  std::string Text() {
    // Buffered writes must be flushed before rewinding, or the read would miss them.
    std::fflush(m_file);
    std::string text;
    std::rewind(m_file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;) text.append(buffer, n);
    return text;
  }

 private:
  std::FILE* m_file;
};

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ProgressView, PlainOutputPrintsOneLinePerSlotAndTenth) {
  Capture out;
  // false makes the view write plain lines, as it would into a log file.
  ProgressView view(out.File(), false);
  SlotPanelState panels(8);
  // Slot 0 goes from 0 to 100 and prints at each tenth: 11 lines. Slot 3 gets percent / 2 on even
  // steps, 0 to 50: 6 lines. With the final PrintLine that makes 18 newlines.
  for (int percent = 0; percent <= 100; ++percent) {
    panels.Progress(0, percent, "SYSTEM");
    if (percent % 2 == 0) panels.Progress(3, percent / 2, "BOOT");
    view.Refresh(panels);
    view.Refresh(panels);  // nothing new: nothing printed
  }
  view.PrintLine("<OSM> done");
  const std::string text = out.Text();
  EXPECT_EQ(Count(text, "progress slot 0 "), 11);
  EXPECT_EQ(Count(text, "progress slot 3 "), 6);
  EXPECT_EQ(Count(text, "\n"), 18);
  // At 50 percent, 10 of the bar's 20 cells are filled.
  EXPECT_NE(text.find("progress slot 0 [##########----------]  50% SYSTEM\n"), std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "no terminal codes in a log file";
}

TEST(ProgressView, TerminalBarsAreRedrawnOnlyWhenTheyChange) {
  Capture out;
  // true turns on the terminal mode with cursor codes.
  ProgressView view(out.File(), true);
  SlotPanelState panels(8);
  panels.Progress(2, 25, "AP");
  view.Refresh(panels);
  view.Refresh(panels);
  view.PrintLine("<ID:2/012> RES OK !!");
  panels.Passed(2, 61000);
  view.Refresh(panels);
  const std::string text = out.Text();
  // The first Refresh draws the bar and the second prints nothing. PrintLine moves up to the bar's
  // line with ESC[1F, clears it with ESC[J, prints the line and draws the bar again below it.
  // Passed with 61000 ms shows 100% and 01:01.
  EXPECT_EQ(text,
            "slot 2 [#####---------------]  25% AP\n"
            "\x1b[1F\x1b[J<ID:2/012> RES OK !!\n"
            "slot 2 [#####---------------]  25% AP\n"
            "\x1b[1F\x1b[Jslot 2 [####################] 100% PASS! 01:01 \n");
}

TEST(ProgressView, VerdictLinesNameSlotDeviceAndReason) {
  for (const bool terminal : {false, true}) {
    Capture out;
    ProgressView view(out.File(), terminal);
    SlotPanelState panels(8);
    panels.Progress(1, 40, "AP");
    view.Refresh(panels);
    view.PrintVerdict(3, 13, false, "Lock operation failed.");
    // A pass prints no reason, so the text given here must not appear.
    view.PrintVerdict(1, 11, true, "ignored for a pass");
    const std::string text = out.Text();
    EXPECT_EQ(Count(text, "result slot 3 device 13 FAIL: Lock operation failed.\n"), 1);
    EXPECT_EQ(Count(text, "result slot 1 device 11 PASS\n"), 1);
    EXPECT_EQ(Count(text, "ignored"), 0);
    if (terminal) {
      // Printed above the bars, which are drawn again below it.
      EXPECT_EQ(Count(text, "\x1b[1F\x1b[Jresult slot "), 2);
      // The last 38 characters are the one remaining bar, slot 1, drawn again after the last
      // verdict.
      EXPECT_EQ(text.substr(text.size() - 38), "slot 1 [########------------]  40% AP\n");
    }
  }
}

}  // namespace
}  // namespace kivo::cli
