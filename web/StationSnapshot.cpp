/*
 * Folds the run's event objects, one at a time through Apply, into per-slot cards and station-wide
 * totals, and renders them on request as the status JSON or the Prometheus text. Apply dispatches
 * on the event's name: station_started sizes the slot list, other events reach their slot through
 * SlotOf, and device_verdict hands off to Count. Count alone raises the verdict counters and the
 * duration histogram. Byte totals grow only by the rise a slot reports, so repeated or lower
 * progress values never count twice. WebFeed calls Apply, Status and Metrics under its one lock.
 */
#include "web/StationSnapshot.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kivo::web {

namespace {

// More slots than any station has: an event naming one past it is ignored.
constexpr int kMaxSlots = 256;

// %.17g prints enough significant digits for a double to read back as the same value, while whole
// numbers stay short: 10 prints as 10 and 0.5 as 0.5.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// A member of an event, or fallback when it is missing or of another type.
std::string Text(const nlohmann::ordered_json& e, const char* key, const std::string& fallback) {
  const auto it = e.find(key);
  return it != e.end() && it->is_string() ? it->get<std::string>() : fallback;
}
std::int64_t Integer(const nlohmann::ordered_json& e, const char* key, std::int64_t fallback) {
  const auto it = e.find(key);
  return it != e.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}
// Accepts only non-negative integers: nlohmann stores a negative number as signed, so
// is_number_unsigned fails and fallback is returned.
std::uint64_t Unsigned(const nlohmann::ordered_json& e, const char* key, std::uint64_t fallback) {
  const auto it = e.find(key);
  return it != e.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : fallback;
}

}  // namespace

StationSnapshot::StationSnapshot(std::string mode, std::string version)
    : m_mode(std::move(mode)), m_version(std::move(version)) {}

// Returns the slot named by the event's integer member slot, growing the list so that slot exists:
// slot 3 on an empty list resizes it to 4 idle slots. Returns null for a missing, non-integer,
// negative or too large slot, and the caller then drops the event. The pointer is into m_slots and
// holds only until the next resize.
StationSnapshot::Slot* StationSnapshot::SlotOf(const nlohmann::ordered_json& event) {
  const auto it = event.find("slot");
  if (it == event.end() || !it->is_number_integer()) return nullptr;
  const int slot = it->get<int>();
  if (slot < 0 || slot >= kMaxSlots) return nullptr;
  if (slot >= static_cast<int>(m_slots.size())) m_slots.resize(slot + 1);
  return &m_slots[slot];
}

void StationSnapshot::Apply(const nlohmann::ordered_json& event, std::int64_t nowMs) {
  const std::string name = Text(event, "event", "");
  if (name == "station_started") {
    m_station = Text(event, "station", "");
    const std::int64_t slots = Integer(event, "slots", 0);
    // Counts outside 1..256 leave the list as it is; a count smaller than the list drops the slots
    // past it.
    if (slots > 0 && slots <= kMaxSlots) m_slots.resize(slots);
    return;
  }
  Slot* slot = SlotOf(event);
  if (!slot) return;
  if (name == "device_connected") {
    *slot = Slot{};
    slot->state = "connected";
    slot->connected = true;
    slot->deviceId = static_cast<int>(Integer(event, "device_id", -1));
    slot->peer = Text(event, "peer", "");
  } else if (name == "device_gone") {
    // A verdict stays on its card until the next device takes the slot.
    slot->connected = false;
    if (slot->state == "connected" || slot->state == "running") slot->state = "idle";
  } else if (name == "device_started") {
    slot->state = "running";
    // Device and peer keep their connect-time values when this event omits them; progress and end
    // time are reset so elapsed counts from now.
    slot->deviceId = static_cast<int>(Integer(event, "device_id", slot->deviceId));
    slot->peer = Text(event, "peer", slot->peer);
    slot->recordId = Text(event, "record_id", "");
    slot->bytes = 0;
    slot->percent = 0;
    slot->startedMs = nowMs;
    slot->endedMs = -1;
  } else if (name == "progress") {
    const std::uint64_t bytes = Unsigned(event, "bytes_sent", 0);
    // Only the rise over this slot's last report is added to the total: at 1000 bytes, a report of
    // 1500 adds 500, and a later report of 1200 adds nothing and leaves bytes at 1500.
    if (bytes > slot->bytes) m_nBytesWritten += bytes - slot->bytes;
    slot->bytes = std::max(slot->bytes, bytes);
    slot->totalBytes = Unsigned(event, "total_bytes", slot->totalBytes);
    // A missing percent keeps the last one; a value outside 0..100 is clamped, so 130 shows as
    // 100.
    slot->percent = static_cast<int>(std::clamp<std::int64_t>(Integer(event, "percent", slot->percent), 0, 100));
  } else if (name == "device_verdict") {
    Count(*slot, event, nowMs);
  }
}

// A verdict other than PASS, FAIL or INTERRUPTED changes nothing, neither counters nor slot.
// bytes_sent defaults to the slot's own count, so a verdict without it adds no bytes.
void StationSnapshot::Count(Slot& slot, const nlohmann::ordered_json& record, std::int64_t nowMs) {
  const auto verdict = record.find("verdict");
  const std::string text = verdict != record.end() && verdict->is_string() ? verdict->get<std::string>() : "";
  if (text == "PASS") {
    ++m_nPassed;
  } else if (text == "FAIL") {
    ++m_nFailed;
  } else if (text == "INTERRUPTED") {
    ++m_nInterrupted;
  } else {
    return;
  }
  slot.state = text;
  const std::uint64_t bytes = Unsigned(record, "bytes_sent", slot.bytes);
  if (bytes > slot.bytes) m_nBytesWritten += bytes - slot.bytes;
  slot.bytes = std::max(slot.bytes, bytes);
  slot.totalBytes = Unsigned(record, "total_bytes", slot.totalBytes);
  if (text == "PASS") slot.percent = 100;
  slot.endedMs = nowMs;
  const auto duration = record.find("duration_ms");
  // duration_ms may be an integer or a float; without it the verdict still counts but joins
  // neither the histogram nor the sum.
  if (duration != record.end() && duration->is_number()) {
    const double seconds = duration->get<double>() / 1000.0;
    // Buckets are cumulative: 45 s raises every bucket from 60 up to 3600, six in all, and leaves
    // 10 and 30 alone.
    for (std::size_t i = 0; i < kDurationBuckets.size(); ++i) {
      if (seconds <= kDurationBuckets[i]) ++m_durationBuckets[i];
    }
    ++m_nDurations;
    m_durationSum += seconds;
  }
}

nlohmann::ordered_json StationSnapshot::Status(std::uint64_t seq, std::int64_t nowMs) const {
  nlohmann::ordered_json slots = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < m_slots.size(); ++i) {
    const Slot& s = m_slots[i];
    std::int64_t elapsed = 0;
    // Elapsed runs to the verdict's time once ended, else to now, and is 0 for a slot never
    // started: started 1000, not ended, now 4500 gives 3500.
    if (s.startedMs >= 0) elapsed = (s.endedMs >= 0 ? s.endedMs : nowMs) - s.startedMs;
    // An unset device, peer or record id is written as JSON null rather than -1 or an empty
    // string.
    slots.push_back({{"slot", i},
                     {"state", s.state},
                     {"connected", s.connected},
                     {"device_id", s.deviceId >= 0 ? nlohmann::ordered_json(s.deviceId) : nullptr},
                     {"peer", s.peer.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(s.peer)},
                     {"record_id", s.recordId.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(s.recordId)},
                     {"percent", s.percent},
                     {"bytes_sent", s.bytes},
                     {"total_bytes", s.totalBytes},
                     {"elapsed_ms", elapsed}});
  }
  return {{"station", m_station},
          {"version", m_version},
          {"mode", m_mode},
          {"seq", seq},
          {"slots", std::move(slots)},
          {"counts", {{"passed", m_nPassed}, {"failed", m_nFailed}, {"interrupted", m_nInterrupted}}}};
}

std::string StationSnapshot::Metrics(std::int64_t recordsWaiting) const {
  int busy = 0;
  for (const Slot& s : m_slots) busy += s.connected ? 1 : 0;
  std::string out;
  out += "# HELP netkivo3_devices_total Devices that received a verdict, by verdict.\n"
         "# TYPE netkivo3_devices_total counter\n";
  out += "netkivo3_devices_total{verdict=\"PASS\"} " + std::to_string(m_nPassed) + "\n";
  out += "netkivo3_devices_total{verdict=\"FAIL\"} " + std::to_string(m_nFailed) + "\n";
  out += "netkivo3_devices_total{verdict=\"INTERRUPTED\"} " + std::to_string(m_nInterrupted) + "\n";
  out += "# HELP netkivo3_bytes_written_total Bytes of images sent to devices.\n"
         "# TYPE netkivo3_bytes_written_total counter\n"
         "netkivo3_bytes_written_total " + std::to_string(m_nBytesWritten) + "\n";
  out += "# HELP netkivo3_device_duration_seconds Time from a device's start to its verdict.\n"
         "# TYPE netkivo3_device_duration_seconds histogram\n";
  for (std::size_t i = 0; i < kDurationBuckets.size(); ++i) {
    out += "netkivo3_device_duration_seconds_bucket{le=\"" + Number(kDurationBuckets[i]) + "\"} " +
           std::to_string(m_durationBuckets[i]) + "\n";
  }
  // Every timed verdict falls within +Inf, so this bucket equals the count.
  out += "netkivo3_device_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(m_nDurations) + "\n";
  out += "netkivo3_device_duration_seconds_sum " + Number(m_durationSum) + "\n";
  out += "netkivo3_device_duration_seconds_count " + std::to_string(m_nDurations) + "\n";
  out += "# HELP netkivo3_slots_busy Slots a device holds now.\n"
         "# TYPE netkivo3_slots_busy gauge\n"
         "netkivo3_slots_busy " + std::to_string(busy) + "\n";
  out += "# HELP netkivo3_records_waiting Records not yet in the factory database.\n"
         "# TYPE netkivo3_records_waiting gauge\n"
         "netkivo3_records_waiting " + std::to_string(recordsWaiting) + "\n";
  out += "# HELP netkivo3_build_info The program's version.\n"
         "# TYPE netkivo3_build_info gauge\n"
         "netkivo3_build_info{version=\"" + m_version + "\"} 1\n";
  return out;
}

}  // namespace kivo::web
