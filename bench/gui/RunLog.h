// Follows the log lines a front end writes: whether the run completed, whether every
// device passed, and how many devices closed their session. Fed one line at a time
// on one thread, as the lines appear.
#pragma once

#include <QString>

namespace bench {

class RunLog {
 public:
  void Feed(const QString& line);
  bool Completed() const { return m_completed; }
  // "All threads completed. (succeed 8 / failed 0)" with every device passed.
  bool AllPassed(int devices) const;
  int Closes() const { return m_closes; }

 private:
  int m_closes = 0;
  bool m_completed = false;
  QString m_completion;
};

}  // namespace bench
