// Times a run from the log lines a front end writes: when the first device's
// download step began ("Firmware update start..") and when the last device closed
// ("RQT_CLOSE !!"), and whether the run completed. Fed one line at a time on one
// thread, as the lines appear.
#pragma once

#include <QElapsedTimer>
#include <QString>

namespace bench {

class LineClock {
 public:
  LineClock() { m_clock.start(); }

  void Feed(const QString& line);
  bool Completed() const { return m_completed; }
  // "All threads completed. (succeed 8 / failed 0)" with every device passed.
  bool AllPassed(int devices) const;
  int Closes() const { return m_closes; }
  // From the first download start to the last close, in seconds; negative when
  // either is missing.
  double Seconds() const;

 private:
  QElapsedTimer m_clock;
  qint64 m_firstStartNs = -1;
  qint64 m_lastCloseNs = -1;
  int m_closes = 0;
  bool m_completed = false;
  QString m_completion;
};

}  // namespace bench
