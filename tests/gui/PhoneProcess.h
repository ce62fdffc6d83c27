// A simulated phone process (netkivo3-phone) that connects to a window under test
// from 127.0.0.<lastOctet>, holds one BOOT partition for boot.img and writes its
// record of the connection (the JSON summary) to a file. GUI thread only.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kivo::test {

class PhoneProcess {
 public:
  // summaryPath: where the phone writes its record; empty: standard output.
  PhoneProcess(int port, int lastOctet, const QStringList& extra = {},
               const QString& summaryPath = QString());
  ~PhoneProcess();  // kills a phone that is still running

  // True when the phone ended by itself with exit code 0 (its run was closed).
  bool FinishedCleanly(int ms);
  // Waits up to ms for the phone to end and reads its record; empty when there is
  // none (still running, no summary file, not JSON).
  QJsonObject Record(int ms);

 private:
  QProcess m_process;
  QString m_summaryPath;
};

// Writes the partition table the phones of PhoneProcess hold (BOOT for boot.img)
// to path, as a .pit file.
bool WritePhonePit(const QString& path);

}  // namespace kivo::test
