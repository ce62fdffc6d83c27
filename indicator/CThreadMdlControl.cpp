#include "indicator/CThreadMdlControl.h"

#include <mutex>
#include <utility>

#include "indicator/IndicatorFrame.h"
#include "platform/Clock.h"

namespace kivo {

namespace {

// One lock for every controller in the process, created on first use and never
// destroyed, so no instance can pull it away from another.
std::mutex& IndicatorLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

CThreadMdlControl::CThreadMdlControl(Pause pause)
    : m_pause(pause ? std::move(pause) : Pause(platform::SleepMs)) {}

CThreadMdlControl::~CThreadMdlControl() {
  std::lock_guard<std::mutex> hold(IndicatorLock());
  m_comm.Close();
}

void CThreadMdlControl::SetPort(const std::string& device) {
  std::lock_guard<std::mutex> hold(IndicatorLock());
  m_strPort = device;
}

bool CThreadMdlControl::IndicatorCommand(int kind, int position) {
  IndicatorFrame frame;
  if (!MakeIndicatorCommand(kind, position, &frame)) return false;
  std::lock_guard<std::mutex> hold(IndicatorLock());
  if (!EnsureIndicatorLocked()) return false;
  m_comm.Write(frame.data(), frame.size());
  m_pause(kReplyWaitMs);
  std::uint8_t reply[kIndicatorFrameSize];
  return ReadReplyLocked(reply, sizeof reply) == sizeof reply;
}

bool CThreadMdlControl::EnsureIndicator() {
  std::lock_guard<std::mutex> hold(IndicatorLock());
  return EnsureIndicatorLocked();
}

std::size_t CThreadMdlControl::ReadReply(std::uint8_t* buffer, std::size_t length) {
  std::lock_guard<std::mutex> hold(IndicatorLock());
  return ReadReplyLocked(buffer, length);
}

bool CThreadMdlControl::IsOpen() const {
  std::lock_guard<std::mutex> hold(IndicatorLock());
  return m_comm.IsOpen();
}

std::uint64_t CThreadMdlControl::PollCount() const {
  std::lock_guard<std::mutex> hold(IndicatorLock());
  return m_nPolls;
}

bool CThreadMdlControl::EnsureIndicatorLocked() {
  if (m_comm.IsOpen()) return true;
  if (m_strPort.empty() || !m_comm.Open(m_strPort, kBaud)) return false;
  m_pause(kSettleMs);
  const IndicatorFrame probe = IndicatorProbeFrame();
  m_comm.Write(probe.data(), probe.size());
  m_pause(kReplyWaitMs);
  std::uint8_t reply[kIndicatorFrameSize];
  if (ReadReplyLocked(reply, sizeof reply) == 0) return false;
  return IsIndicatorVersionReply(reply, sizeof reply);
}

std::size_t CThreadMdlControl::ReadReplyLocked(std::uint8_t* buffer, std::size_t length) {
  std::size_t collected = 0;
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
