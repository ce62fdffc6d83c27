/*
 * Runs a MessageLoop on its own thread and records every message it handles as a Report, under
 * m_lock. For the status message range it also decodes the StatusReport carried in wParam. The
 * constructor points the process-wide beep and message-box sinks at this window, and the
 * destructor resets them after the loop thread has joined. Tests read copies through Reports,
 * Lines and MessageBoxes, or poll with WaitFor until a predicate holds.
 */
#include "support/RecordingWindow.h"

#include <chrono>

#include "platform/Alerts.h"
#include "session/StatusReport.h"
#include "session/WindowMessages.h"

namespace kivo::test {

std::string Line(unsigned msg, const std::string& text, int v1, int v2) {
  return std::to_string(msg) + "|" + text + "|" + std::to_string(v1) + "|" + std::to_string(v2);
}

RecordingWindow::RecordingWindow(std::function<void(unsigned, const Report&)> extra)
    : m_extra(std::move(extra)),
      m_loop([this](unsigned msg, platform::WPARAM w, platform::LPARAM l) {
        return Handle(msg, w, l);
      }) {
  m_loop.HandleInPlace(UM_DOWNLOAD_PROGRESS);
  platform::SetBeepSink([this] { ++m_beeps; });
  platform::SetMessageBoxSink([this](const std::string& text, const std::string&) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_boxes.push_back(text);
  });
  m_thread = std::thread([this] { m_loop.Run(); });
  // Run makes its thread the owner; wait until it has so that sends queue.
  while (m_loop.IsOwnerThread()) std::this_thread::yield();
}

// Quit must come before join, or Run would never return. The sinks are emptied afterwards because
// they capture this, so no later beep or box reaches a destroyed window.
RecordingWindow::~RecordingWindow() {
  m_loop.Quit();
  m_thread.join();
  platform::SetBeepSink({});
  platform::SetMessageBoxSink({});
}

platform::LRESULT RecordingWindow::Handle(unsigned msg, platform::WPARAM wParam,
                                          platform::LPARAM lParam) {
  Report r;
  r.msg = msg;
  r.wParam = wParam;
  r.lParam = lParam;
  // Only messages from UM_DOWNLOAD_START to UM_SLOT_STATE with a nonzero wParam are read as a
  // StatusReport pointer. The fields are copied out here, so the stored Report never points back
  // at the sender's object. Every other message keeps just its raw parameters.
  if (msg >= UM_DOWNLOAD_START && msg <= UM_SLOT_STATE && wParam != 0) {
    const auto* report = reinterpret_cast<const StatusReport*>(wParam);
    r.socket = report->socket;
    r.deviceId = report->deviceId;
    r.text = report->text;
    r.value1 = report->value1;
    r.value2 = report->value2;
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_reports.push_back(r);
  }
  // The callback runs after the lock is released, so it may call Reports, Clear or MessageBoxes
  // without deadlocking on the non-recursive mutex.
  if (m_extra) m_extra(msg, r);
  return 0;
}

std::vector<Report> RecordingWindow::Reports() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_reports;
}

std::vector<std::string> RecordingWindow::Lines(bool withProgress) const {
  std::vector<std::string> lines;
  for (const Report& r : Reports()) {
    if (!withProgress && r.msg == UM_DOWNLOAD_PROGRESS) continue;
    lines.push_back(Line(r.msg, r.text, r.value1, r.value2));
  }
  return lines;
}

// The predicate is checked before the deadline, so even with ms of 0 it runs once. Each check gets
// a fresh copy of the reports, taken about every 5 ms.
bool RecordingWindow::WaitFor(const std::function<bool(const std::vector<Report>&)>& pred,
                              unsigned ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (pred(Reports())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void RecordingWindow::Clear() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_reports.clear();
  m_boxes.clear();
  m_beeps = 0;
}

std::vector<std::string> RecordingWindow::MessageBoxes() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_boxes;
}

}  // namespace kivo::test
