/*
 * Each public method takes the process-wide indicator lock and calls the *Locked helpers, which
 * assume it is held. EnsureIndicatorLocked opens the port, waits kSettleMs, sends the probe and
 * judges its reply, while IndicatorCommand writes a status frame and collects an 8-byte reply
 * through ReadReplyLocked, which counts every poll in m_nPolls.
 */
#include "indicator/CThreadMdlControl.h"

#include <utility>

#include "indicator/IndicatorFrame.h"
#include "platform/Clock.h"

namespace kivo {

// A function-local static built on first call, so every instance shares the same mutex whatever
// order they are constructed in.
platform::Mutex& CThreadMdlControl::IndicatorLock() {
  static platform::Mutex lock;
  return lock;
}

// An empty Pause is replaced by platform::SleepMs, so m_pause is always callable.
CThreadMdlControl::CThreadMdlControl(Pause pause)
    : m_pause(pause ? std::move(pause) : Pause(platform::SleepMs)) {}

CThreadMdlControl::~CThreadMdlControl() {
  platform::MutexLock hold(IndicatorLock());
  m_comm.Close();
}

void CThreadMdlControl::SetPort(const std::string& device) {
  platform::MutexLock hold(IndicatorLock());
  m_strPort = device;
}

bool CThreadMdlControl::IndicatorCommand(int kind, int position) {
  IndicatorFrame frame;
  // The frame is built before the lock is taken, so a bad kind or position returns false without
  // touching the port.
  if (!MakeIndicatorCommand(kind, position, &frame)) return false;
  platform::MutexLock hold(IndicatorLock());
  if (!EnsureIndicatorLocked()) return false;
  (void)m_comm.Write(frame.data(), frame.size());  // a frame not sent gets no reply below
  m_pause(kReplyWaitMs);
  std::uint8_t reply[kIndicatorFrameSize];
  return ReadReplyLocked(reply, sizeof reply) == sizeof reply;
}

bool CThreadMdlControl::EnsureIndicator() {
  platform::MutexLock hold(IndicatorLock());
  return EnsureIndicatorLocked();
}

std::size_t CThreadMdlControl::ReadReply(std::uint8_t* buffer, std::size_t length) {
  platform::MutexLock hold(IndicatorLock());
  return ReadReplyLocked(buffer, length);
}

bool CThreadMdlControl::IsOpen() const {
  platform::MutexLock hold(IndicatorLock());
  return m_comm.IsOpen();
}

std::uint64_t CThreadMdlControl::PollCount() const {
  platform::MutexLock hold(IndicatorLock());
  return m_nPolls;
}

bool CThreadMdlControl::EnsureIndicatorLocked() {
  if (m_comm.IsOpen()) return true;
  // With no port configured or a failed open the port stays closed, so the next call tries again.
  if (m_strPort.empty() || !m_comm.Open(m_strPort, kBaud)) return false;
  m_pause(kSettleMs);
  const IndicatorFrame probe = IndicatorProbeFrame();
  (void)m_comm.Write(probe.data(), probe.size());  // a probe not sent gets no reply below
  m_pause(kReplyWaitMs);
  std::uint8_t reply[kIndicatorFrameSize];
  // Returning false here leaves the port open, so a later call passes the first check without
  // probing again.
  if (ReadReplyLocked(reply, sizeof reply) == 0) return false;
  return IsIndicatorVersionReply(reply, sizeof reply);
}

std::size_t CThreadMdlControl::ReadReplyLocked(std::uint8_t* buffer, std::size_t length) {
  std::size_t collected = 0;
  // The polls are not spaced out: each Read returns at once, so ten empty polls end almost
  // immediately with 0.
  for (int poll = 0; poll < kReplyPolls; ++poll) {
    std::uint8_t chunk[kPollBytes];
    std::size_t got = m_comm.Read(chunk, sizeof chunk);
    ++m_nPolls;
    AppendIndicatorReply(chunk, got, buffer, length, &collected);
    if (collected >= length) return length;
  }
  return 0;
}

}  // namespace kivo
