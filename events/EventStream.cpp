#include "events/EventStream.h"

#include <cstring>
#include <utility>

#include "records/DeviceRecord.h"

namespace kivo::events {

EventStream::~EventStream() {
  if (m_thread.joinable()) {
    {
      platform::MutexLock hold(m_lock);
      m_bStop = true;
    }
    m_wake.NotifyOne();
    m_thread.join();
  }
}

bool EventStream::OpenFile(const std::string& path, std::string* error) {
  // A file is appended to, so a restarted station keeps the events of its earlier
  // runs and a log rotation that truncates the file in place keeps working.
  if (const int reason = m_file.OpenAppend(path); reason != 0) {
    *error = "cannot write the event stream " + path + ": " + std::strerror(reason);
    return false;
  }
  Start();
  return true;
}

bool EventStream::OpenFd(int fd, std::string* error) {
  if (const int reason = m_file.Adopt(fd); reason != 0) {
    *error = std::string("cannot write the event stream: ") + std::strerror(reason);
    return false;
  }
  Start();
  return true;
}

void EventStream::Start() { m_thread = std::thread([this] { Run(); }); }

nlohmann::ordered_json MakeEvent(const std::string& event, const nlohmann::ordered_json& fields) {
  nlohmann::ordered_json object = {{"v", kEventVersion},
                                   {"event", event},
                                   {"time", records::FormatUtcMs(records::NowUtcMs())}};
  for (const auto& [key, value] : fields.items()) object[key] = value;
  return object;
}

void EventStream::Emit(const std::string& event, const nlohmann::ordered_json& fields) {
  Put(MakeEvent(event, fields));
}

void EventStream::Put(const nlohmann::ordered_json& object) {
  // Texts from devices may hold bytes that are no UTF-8: they are replaced, never
  // allowed to break the line.
  std::string line = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  {
    platform::MutexLock hold(m_lock);
    if (!m_thread.joinable()) return;
    m_lines.push_back(std::move(line));
  }
  m_wake.NotifyOne();
  // A completed run is on disk before anyone is told it completed.
  if (object.value("event", "") == "run_completed") Flush();
}

void EventStream::Flush() {
  platform::MutexLock hold(m_lock);
  while (!m_lines.empty() || m_nWriting != 0) m_done.Wait(hold);
}

std::string EventStream::Error() {
  platform::MutexLock hold(m_lock);
  return m_error;
}

void EventStream::Run() {
  platform::MutexLock hold(m_lock);
  for (;;) {
    while (!m_bStop && m_lines.empty()) m_wake.Wait(hold);
    if (m_lines.empty()) return;
    std::deque<std::string> lines = std::exchange(m_lines, {});
    m_nWriting = lines.size();
    hold.Unlock();
    // One write for what was taken: the lines reach the file together.
    std::string text;
    for (const std::string& line : lines) {
      text += line;
      text += '\n';
    }
    const int reason = m_file.Write(text.data(), text.size());
    hold.Lock();
    if (reason != 0 && m_error.empty()) m_error = std::string("event stream: ") + std::strerror(reason);
    m_nWriting = 0;
    m_done.NotifyAll();
  }
}

}  // namespace kivo::events
