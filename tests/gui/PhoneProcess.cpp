/*
 * Starts a simulated phone as a child process when constructed, connecting to the given local port
 * from 127.0.0.<lastOctet>. A test then waits for it to end and either checks its exit or reads
 * the JSON summary it wrote. The destructor kills a phone still running, waiting up to five
 * seconds.
 */
#include "PhoneProcess.h"

#include <QFile>
#include <QJsonDocument>

namespace kivo::test {

PhoneProcess::PhoneProcess(int port, int lastOctet, const QStringList& extra,
                           const QString& summaryPath)
    : m_summaryPath(summaryPath) {
  QStringList args{"--port", QString::number(port), "--source",
                   QString("127.0.0.%1").arg(lastOctet), "--partition", "BOOT:boot.img:2",
                   "--timeout", "30000"};
  if (!summaryPath.isEmpty()) args << "--summary" << summaryPath;
  m_process.setProgram(PHONE_PATH);
  m_process.setArguments(args + extra);
  m_process.start();
}

PhoneProcess::~PhoneProcess() {
  if (m_process.state() != QProcess::NotRunning) {
    m_process.kill();
    m_process.waitForFinished(5000);
  }
}

bool PhoneProcess::FinishedCleanly(int ms) {
  // An already-ended phone skips the wait; a timeout reports false.
  if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(ms)) return false;
  return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QJsonObject PhoneProcess::Record(int ms) {
  if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(ms)) return {};
  QFile file(m_summaryPath);
  // With no summary path the record went to standard output, so nothing is read.
  if (m_summaryPath.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

bool WritePhonePit(const QString& path) {
  // QProcess::execute gives -2 or -1 when the phone cannot start or crashes, so only exit code 0
  // counts.
  return QProcess::execute(PHONE_PATH, {"--partition", "BOOT:boot.img:2", "--write-pit", path}) == 0;
}

}  // namespace kivo::test
