// What the web view shows of a station, rebuilt from the run's events alone: the
// slots (state, device, address, progress, elapsed), the counts and the totals that
// /metrics exports. It never looks at the engine's objects.
//
// Plain data: WebFeed owns it and calls it under its own lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kivo::web {

// Upper bounds of the device duration histogram, in seconds.
inline constexpr std::array<double, 8> kDurationBuckets = {10, 30, 60, 120, 300, 600, 1200, 3600};

class StationSnapshot {
 public:
  // The mode the front end runs in ("batch" or "line") and the program's version.
  StationSnapshot(std::string mode, std::string version);

  // One event object as the event stream writes it; nowMs: a steady clock.
  void Apply(const nlohmann::ordered_json& event, std::int64_t nowMs);

  // The body of /api/v1/status; seq: the last event's sequence number.
  nlohmann::ordered_json Status(std::uint64_t seq, std::int64_t nowMs) const;
  // The body of /metrics (Prometheus text format).
  std::string Metrics(std::int64_t recordsWaiting) const;

 private:
  struct Slot {
    std::string state = "idle";  // idle, connected, running, PASS, FAIL, INTERRUPTED
    bool connected = false;
    int deviceId = -1;
    std::string peer;
    std::string recordId;
    std::uint64_t bytes = 0;
    std::uint64_t totalBytes = 0;
    int percent = 0;
    std::int64_t startedMs = -1;  // steady clock
    std::int64_t endedMs = -1;
  };
  Slot* SlotOf(const nlohmann::ordered_json& event);
  void Count(Slot& slot, const nlohmann::ordered_json& record, std::int64_t nowMs);

  std::string m_mode;
  std::string m_version;
  std::string m_station;
  std::vector<Slot> m_slots;
  int m_nPassed = 0;
  int m_nFailed = 0;
  int m_nInterrupted = 0;
  std::uint64_t m_nBytesWritten = 0;
  std::array<std::uint64_t, kDurationBuckets.size()> m_durationBuckets{};
  std::uint64_t m_nDurations = 0;
  double m_durationSum = 0;
};

}  // namespace kivo::web
