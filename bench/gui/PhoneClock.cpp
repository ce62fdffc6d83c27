#include "PhoneClock.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>

namespace bench {

double BlockPhaseSeconds(const std::vector<QString>& summaryPaths) {
  std::uint64_t began = UINT64_MAX, ended = 0;
  for (const QString& path : summaryPaths) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QJsonObject summary = QJsonDocument::fromJson(file.readAll()).object();
    // JSON numbers come as doubles: exact up to 2^53 ns (104 days of uptime), off by
    // nanoseconds beyond, which a span of tenths of seconds does not notice.
    const auto first = static_cast<std::uint64_t>(summary["blocks_began_ns"].toDouble());
    const auto last = static_cast<std::uint64_t>(summary["blocks_ended_ns"].toDouble());
    if (first == 0 || last < first) return -1;
    began = std::min(began, first);
    ended = std::max(ended, last);
  }
  return summaryPaths.empty() ? -1 : static_cast<double>(ended - began) / 1e9;
}

}  // namespace bench
