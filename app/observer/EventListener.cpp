/*
 * Turns each run-observer callback into one named event whose fields are an ordered JSON object,
 * and puts it on a sink held by reference. ordered_json keeps the fields in the order written
 * here. Device-level events carry record id, run id, slot and device id, so progress and verdicts
 * can be joined to their record.
 */
#include "app/observer/EventListener.h"

#include "records/RecordJson.h"

namespace kivo::observer {

using Json = nlohmann::ordered_json;

// MakeEvent combines the name and fields into one event. Only a reference to the sink is held, so
// the sink must outlive the listener.
void EventListener::Emit(const std::string& event, const Json& fields) {
  m_sink.Put(events::MakeEvent(event, fields));
}

void EventListener::OnStationStarted(const StationIdentity& identity, int slots, int port) {
  Emit("station_started", {{"station", identity.station},
                                    {"version", identity.version},
                                    {"slots", slots},
                                    {"port", port}});
}

void EventListener::OnConnected(int slot, int deviceId, const std::string& peer) {
  Emit("device_connected", {{"slot", slot}, {"device_id", deviceId}, {"peer", peer}});
}

void EventListener::OnGone(int slot, int deviceId) {
  Emit("device_gone", {{"slot", slot}, {"device_id", deviceId}});
}

void EventListener::OnRunStarted(const std::string& runId, int devices) {
  Emit("run_started", {{"run_id", runId}, {"devices", devices}});
}

void EventListener::OnDeviceStarted(const records::DeviceRecord& r) {
  Emit("device_started", {{"record_id", r.recordId},
                                   {"run_id", r.runId},
                                   {"slot", r.slot},
                                   {"device_id", r.deviceId},
                                   {"peer", r.peer},
                                   {"started", records::FormatUtcMs(r.startedMs)}});
}

void EventListener::OnProgress(const records::DeviceRecord& r, std::uint64_t bytesSent) {
  // The integer percent is capped at 100. A zero total, as before a download start has set it,
  // gives 0 instead of dividing by zero. For example, 750 of 2000 bytes gives 37.
  const int percent =
      r.totalBytes ? static_cast<int>(std::min<std::uint64_t>(bytesSent * 100 / r.totalBytes, 100))
                   : 0;
  Emit("progress", {{"record_id", r.recordId},
                             {"run_id", r.runId},
                             {"slot", r.slot},
                             {"device_id", r.deviceId},
                             {"bytes_sent", bytesSent},
                             {"total_bytes", r.totalBytes},
                             {"percent", percent}});
}

void EventListener::OnVerdict(const records::DeviceRecord& r) {
  // The verdict event carries the whole record as RecordToJson renders it, not a chosen subset of
  // fields.
  Emit("device_verdict", records::RecordToJson(r));
}

void EventListener::OnRunCompleted(const std::string& runId, int passed, int failed) {
  // devices is the sum of the two counts, so 3 passed and 1 failed give 4.
  Emit("run_completed",
                {{"run_id", runId}, {"passed", passed}, {"failed", failed}, {"devices", passed + failed}});
}

}  // namespace kivo::observer
