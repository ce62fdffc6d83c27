/*
 * Commands flow from OnReport and Open through Queue into m_queue, and Serve on the lamp thread
 * pops them one by one and hands them to Send, which calls the CThreadMdlControl. m_lock guards
 * the queue, the busy and stop flags and the finished count; m_changed wakes both Serve and
 * WaitIdle. Without a lamp thread, Queue sends on the caller's thread instead.
 */
#include "indicator/IndicatorLamps.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "indicator/IndicatorFrame.h"
#include "indicator/IndicatorPort.h"
#include "session/WindowMessages.h"

namespace kivo {

IndicatorLamps::IndicatorLamps(std::string device, CThreadMdlControl::Pause pause)
    : m_strDevice(std::move(device)), m_control(std::move(pause)) {
  // Disabled lamps set no port and start no thread, so m_thread stays unjoinable.
  if (!Enabled()) return;
  m_control.SetPort(m_strDevice);
  try {
    // Started only after SetPort, so Serve never sends through a controller without its port.
    m_thread = std::thread([this] { Serve(); });
  } catch (const std::system_error&) {
    // Without a thread every command is sent by the caller (Queue): slower, but no
    // lamp is lost.
  }
}

IndicatorLamps::~IndicatorLamps() {
  if (!m_thread.joinable()) return;
  {
    platform::MutexLock hold(m_lock);
    // Set under the lock so Serve cannot miss it between its check and its wait.
    m_bStop = true;
  }
  m_changed.NotifyAll();
  // Serve returns only once the queue is empty, so joining here sends every queued command first.
  m_thread.join();
}

std::unique_ptr<IndicatorLamps> IndicatorLamps::FromSetting(std::string_view value,
                                                            std::string* warning) {
  warning->clear();
  std::string device;
  // A value that names no port leaves device empty (no lamps) and says why in *warning.
  (void)ResolveIndicatorPort(value, &device, warning);
  return std::make_unique<IndicatorLamps>(std::move(device));
}

void IndicatorLamps::Open() {
  if (Enabled()) Queue(Command{0, 0});
}

bool IndicatorLamps::OnReport(unsigned msg, const StatusReport& report, int slot) {
  if (!Enabled() || slot < 0 || slot >= kIndicatorPositions) return false;
  IndicatorKind kind;
  switch (msg) {
    case UM_DOWNLOAD_START:
      kind = IndicatorKind::kStarted;
      break;
    case UM_DOWNLOAD_PASS:
      if (report.socket == -1) return false;  // the whole run ended, not a device
      kind = IndicatorKind::kPassed;
      break;
    case UM_DOWNLOAD_FAIL:
      kind = IndicatorKind::kFailed;
      break;
    default:
      return false;
  }
  // Slot 0 to 7 becomes position 1 to 8; e.g. slot 3 failing queues kind 3 at position 4.
  Queue(Command{static_cast<int>(kind), slot + 1});
  return true;
}

void IndicatorLamps::Queue(Command command) {
  if (!m_thread.joinable()) {
    // Send runs without m_lock held; m_control takes its own lock.
    Send(command);
    platform::MutexLock hold(m_lock);
    ++m_nFinished;
    return;
  }
  {
    platform::MutexLock hold(m_lock);
    m_queue.push_back(command);
  }
  m_changed.NotifyAll();
}

void IndicatorLamps::Serve() {
  platform::MutexLock hold(m_lock);
  for (;;) {
    while (!m_bStop && m_queue.empty()) m_changed.Wait(hold);
    if (m_queue.empty()) return;  // stopping, and everything queued went out
    const Command command = m_queue.front();
    m_queue.pop_front();
    m_bBusy = true;
    // The lock is dropped for the exchange, so Queue and WaitIdle are not held up for its 15 ms or
    // more; m_bBusy keeps WaitIdle from reporting idle while the popped command is still being
    // sent.
    hold.Unlock();
    Send(command);
    hold.Lock();
    m_bBusy = false;
    ++m_nFinished;
    m_changed.NotifyAll();
  }
}

void IndicatorLamps::Send(const Command& command) {
  if (command.kind == 0) {
    (void)m_control.EnsureIndicator();  // a silent or absent controller only leaves its lamps dark
  } else {
    (void)m_control.IndicatorCommand(command.kind, command.position);  // likewise
  }
}

bool IndicatorLamps::WaitIdle(std::uint32_t timeoutMs) {
  platform::MutexLock hold(m_lock);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!m_queue.empty() || m_bBusy) {
    // On timeout the state is checked once more, since the last wake-up may have left it idle.
    if (!m_changed.WaitUntil(hold, deadline)) return m_queue.empty() && !m_bBusy;
  }
  return true;
}

std::uint64_t IndicatorLamps::Finished() const {
  platform::MutexLock hold(m_lock);
  return m_nFinished;
}

}  // namespace kivo
