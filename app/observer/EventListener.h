// The run observer's events as JSON objects in the event stream: station started,
// device connected and gone, run started, device started, progress, device verdict
// (the record's fields) and run completed, to the event stream or the web view. The format is docs/EVENTS.md.
//
// Called on the front end's owner thread, as RunListener says.
#pragma once

#include "app/observer/RunObserver.h"
#include "events/EventSink.h"

namespace kivo::observer {

class EventListener : public RunListener {
 public:
  explicit EventListener(events::EventSink& sink) : m_sink(sink) {}

  void OnStationStarted(const StationIdentity& identity, int slots, int port) override;
  void OnConnected(int slot, int deviceId, const std::string& peer) override;
  void OnGone(int slot, int deviceId) override;
  void OnRunStarted(const std::string& runId, int devices) override;
  void OnDeviceStarted(const records::DeviceRecord& record) override;
  void OnProgress(const records::DeviceRecord& record, std::uint64_t bytesSent) override;
  void OnVerdict(const records::DeviceRecord& record) override;
  void OnRunCompleted(const std::string& runId, int passed, int failed) override;

 private:
  void Emit(const std::string& event, const nlohmann::ordered_json& fields);

  events::EventSink& m_sink;
};

}  // namespace kivo::observer
