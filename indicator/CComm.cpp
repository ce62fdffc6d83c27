/*
 * Wraps a platform::SerialLine together with the device path it was opened from: Open records the
 * path, Read takes only bytes already waiting, Write passes a fixed wait, and Close pauses before
 * closing and forgets the path.
 */
#include "indicator/CComm.h"

#include <algorithm>

#include "platform/Clock.h"

namespace kivo {

CComm::~CComm() { Close(); }

bool CComm::Open(const std::string& device, std::uint32_t baud) {
  if (IsOpen()) return true;
  if (m_line.Open(device, baud) != 0) return false;
  m_strDevice = device;
  return true;
}

std::size_t CComm::Read(void* buffer, std::size_t max) {
  if (!IsOpen() || max == 0) return 0;
  const std::size_t waiting = m_line.Waiting();
  // Checking Waiting first keeps Read from blocking, and the count read is capped by both max and
  // what has arrived.
  if (waiting == 0) return 0;
  return m_line.Read(buffer, std::min(max, waiting));
}

std::size_t CComm::Write(const void* data, std::size_t count, bool* finishedAtOnce) {
  return m_line.Write(data, count, kWriteWaitMs, finishedAtOnce);
}

void CComm::Close() {
  if (!IsOpen()) return;
  platform::SleepMs(kClosePauseMs);
  m_line.Close();
  m_strDevice.clear();
}

}  // namespace kivo
