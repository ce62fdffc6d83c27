/*
 * Feed counts session-close lines and keeps the latest completion line. AllPassed compares that
 * line's ending with the expected succeed count and zero failures.
 */
#include "RunLog.h"

namespace bench {

void RunLog::Feed(const QString& line) {
  if (line.endsWith("> RQT_CLOSE !!")) {
    ++m_closes;
  } else if (line.contains("All threads completed.")) {
    m_completed = true;
    m_completion = line;
  }
}

bool RunLog::AllPassed(int devices) const {
  return m_completed &&
         m_completion.endsWith(QString("(succeed %1 / failed 0)").arg(devices));
}

}  // namespace bench
