// Where the run's events go: the event stream, the web view's feed, or both. An
// event is one JSON object made by MakeEvent, so every sink carries the same object.
//
// Put may be called from any thread; a sink never makes the caller wait for a disk
// or a reader.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kivo::events {

// The format's version, the "v" of every object.
constexpr int kEventVersion = 1;

// "v", "event" and "time" (UTC, milliseconds) in front of fields' members.
nlohmann::ordered_json MakeEvent(const std::string& event, const nlohmann::ordered_json& fields);

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Put(const nlohmann::ordered_json& object) = 0;
};

// Hands every object to each of its sinks in turn.
class EventTee : public EventSink {
 public:
  void Add(EventSink* sink) { m_sinks.push_back(sink); }
  bool Empty() const { return m_sinks.empty(); }
  void Put(const nlohmann::ordered_json& object) override {
    for (EventSink* sink : m_sinks) sink->Put(object);
  }

 private:
  std::vector<EventSink*> m_sinks;
};

}  // namespace kivo::events
