/*
 * Numbers each event, keeps the newest in a bounded buffer and feeds the snapshot, so streams can
 * resume from a sequence number while status and metrics read the same state. Put and Close notify
 * waiting readers after releasing the lock; Next blocks a reader until a newer event, the deadline
 * or Close.
 */
#include "web/WebFeed.h"

#include <utility>

namespace kivo::web {

namespace {

std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// At most 19 digits keeps the value below 10^19, under the 2^64 limit of about 1.8·10^19, so the
// loop cannot overflow; empty text, signs and spaces fail.
bool ParseEventId(const std::string& text, std::uint64_t* seq) {
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *seq = value;
  return true;
}

WebFeed::WebFeed(std::string mode, std::string version, std::size_t capacity)
    : m_capacity(capacity ? capacity : 1), m_snapshot(std::move(mode), std::move(version)) {}

void WebFeed::Put(const nlohmann::ordered_json& object) {
  // As in the event stream: bytes that are no UTF-8 are replaced.
  std::string data = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::int64_t now = SteadyMs();
  {
    platform::MutexLock hold(m_lock);
    m_entries.push_back({++m_seq, std::move(data)});
    // Once full, each new event drops the oldest, so the buffer's numbers stay consecutive.
    if (m_entries.size() > m_capacity) m_entries.pop_front();
    m_snapshot.Apply(object, now);
  }
  m_wake.NotifyAll();
}

bool WebFeed::Next(std::uint64_t seq, std::chrono::milliseconds wait, std::vector<Entry>* out,
                   bool* gap) {
  platform::MutexLock hold(m_lock);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!m_bClosed && m_seq <= seq) {
    // A timeout ends the wait; the call then returns true with out left empty.
    if (!m_wake.WaitUntil(hold, deadline)) break;
  }
  if (m_bClosed) return false;
  *gap = !m_entries.empty() && m_entries.front().seq > seq + 1;
  for (const Entry& e : m_entries) {
    if (e.seq > seq) out->push_back(e);
  }
  return true;
}

std::uint64_t WebFeed::Seq() {
  platform::MutexLock hold(m_lock);
  return m_seq;
}

std::string WebFeed::StatusJson() {
  const std::int64_t now = SteadyMs();
  platform::MutexLock hold(m_lock);
  return m_snapshot.Status(m_seq, now).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string WebFeed::MetricsText(std::int64_t recordsWaiting) {
  platform::MutexLock hold(m_lock);
  return m_snapshot.Metrics(recordsWaiting);
}

void WebFeed::Close() {
  {
    platform::MutexLock hold(m_lock);
    m_bClosed = true;
  }
  m_wake.NotifyAll();
}

}  // namespace kivo::web
