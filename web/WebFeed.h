// The web view's side of the event stream: every event object gets the next
// sequence number of the station, is kept in a bounded replay buffer for streams
// that reconnect, and updates the station snapshot that /api/v1/status and
// /metrics read. The server's threads read it; the run never waits for them.
//
// Put: any thread (the front end's owner thread in practice). Everything else: the
// server's threads. One short lock guards it all; no socket is written under it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "events/EventSink.h"
#include "platform/ThreadSafety.h"
#include "web/StationSnapshot.h"

namespace kivo::web {

// A stream's Last-Event-ID or ?after= value: a sequence number of at most 19 digits.
[[nodiscard]] bool ParseEventId(const std::string& text, std::uint64_t* seq);

class WebFeed : public events::EventSink {
 public:
  struct Entry {
    std::uint64_t seq = 0;
    std::string data;  // one line of JSON
  };

  // capacity: how many events a reconnecting stream can catch up on.
  WebFeed(std::string mode, std::string version, std::size_t capacity = 4096);

  void Put(const nlohmann::ordered_json& object) override;

  // Events after seq into out, waiting up to wait when there is none yet. False when
  // the feed is closed. gap: events after seq are no longer in the buffer.
  [[nodiscard]] bool Next(std::uint64_t seq, std::chrono::milliseconds wait, std::vector<Entry>* out, bool* gap);
  std::uint64_t Seq();
  std::string StatusJson();
  std::string MetricsText(std::int64_t recordsWaiting);
  // Wakes and ends every stream that waits.
  void Close();

 private:
  platform::Mutex m_lock;
  platform::CondVar m_wake;
  std::size_t m_capacity;
  std::uint64_t m_seq GUARDED_BY(m_lock) = 0;
  std::deque<Entry> m_entries GUARDED_BY(m_lock);
  StationSnapshot m_snapshot GUARDED_BY(m_lock);
  bool m_bClosed GUARDED_BY(m_lock) = false;
};

}  // namespace kivo::web
