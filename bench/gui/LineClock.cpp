/*
 * Feed sorts each line into one of three cases and stamps it with the elapsed-timer reading.
 * AllPassed and Seconds only read what Feed recorded.
 */
#include "LineClock.h"

namespace bench {

void LineClock::Feed(const QString& line) {
  const qint64 now = m_clock.nsecsElapsed();
  // Only the first start is kept, so the span begins at the earliest device.
  if (line.endsWith("> Firmware update start..") && m_firstStartNs < 0) {
    m_firstStartNs = now;
  } else if (line.endsWith("> RQT_CLOSE !!")) {
    m_lastCloseNs = now;
    ++m_closes;
  } else if (line.contains("All threads completed.")) {
    m_completed = true;
    m_completion = line;
  }
}

bool LineClock::AllPassed(int devices) const {
  return m_completed &&
         m_completion.endsWith(QString("(succeed %1 / failed 0)").arg(devices));
}

double LineClock::Seconds() const {
  // A close line seen before any start leaves the span undefined.
  if (m_firstStartNs < 0 || m_lastCloseNs < m_firstStartNs) return -1;
  return static_cast<double>(m_lastCloseNs - m_firstStartNs) / 1e9;
}

}  // namespace bench
