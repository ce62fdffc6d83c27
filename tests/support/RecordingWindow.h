// A test window: a MessageLoop served by its own thread that records every status
// report it receives, plus the beeps and message boxes shown meanwhile.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/MessageLoop.h"

namespace kivo::test {

struct Report {
  unsigned msg = 0;
  int socket = 0;
  int deviceId = 0;
  std::string text;
  int value1 = 0;
  int value2 = 0;
  platform::WPARAM wParam = 0;  // the raw message parameters, for every message
  platform::LPARAM lParam = 0;
};

class RecordingWindow {
 public:
  // extra, when given, also sees every message after it is recorded (on the loop
  // thread, or on the sender's thread for in-place messages).
  explicit RecordingWindow(std::function<void(unsigned, const Report&)> extra = {});
  ~RecordingWindow();

  platform::MessageLoop& Loop() { return m_loop; }
  platform::Window* Window() { return &m_loop; }

  std::vector<Report> Reports() const;
  // Reports other than progress, as "msg|text|v1|v2" lines: compact to compare.
  std::vector<std::string> Lines(bool withProgress = false) const;
  // Waits until pred(reports) holds or ms pass; returns pred's last value.
  bool WaitFor(const std::function<bool(const std::vector<Report>&)>& pred, unsigned ms);
  void Clear();

  int Beeps() const { return m_beeps.load(); }
  std::vector<std::string> MessageBoxes() const;

 private:
  platform::LRESULT Handle(unsigned msg, platform::WPARAM wParam, platform::LPARAM lParam);

  std::function<void(unsigned, const Report&)> m_extra;
  mutable std::mutex m_lock;
  std::vector<Report> m_reports;          // guarded by m_lock
  std::vector<std::string> m_boxes;       // guarded by m_lock
  std::atomic<int> m_beeps{0};
  platform::MessageLoop m_loop;
  std::thread m_thread;
};

// "msg|text|v1|v2": the form RecordingWindow::Lines uses.
std::string Line(unsigned msg, const std::string& text, int v1 = 0, int v2 = 0);

}  // namespace kivo::test
