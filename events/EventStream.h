// The JSON event stream: one object per line, written by a thread of its own to a
// file or to a descriptor (standard output), so that whoever emits an event never
// waits for the disk or a reader. Each line is flushed when written.
//
// Emit may be called from any thread; the lines keep the order of the calls.
#pragma once

#include <deque>
#include <string>
#include <thread>

#include "events/EventSink.h"
#include "platform/ThreadSafety.h"
#include "platform/WritableFile.h"

namespace kivo::events {

class EventStream : public EventSink {
 public:
  EventStream() = default;
  // Writes what is queued, then closes the file (a descriptor given to OpenFd is
  // closed too).
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // Creates or truncates path; false with error when it cannot.
  [[nodiscard]] bool OpenFile(const std::string& path, std::string* error);
  // Writes to fd, which the stream then owns.
  [[nodiscard]] bool OpenFd(int fd, std::string* error);

  // Adds "v", "event" and "time" (UTC, milliseconds) in front of fields' members.
  void Emit(const std::string& event, const nlohmann::ordered_json& fields);
  // Writes an object made by MakeEvent.
  void Put(const nlohmann::ordered_json& object) override;
  // Waits until every line emitted before has been written.
  void Flush();
  // The first write error, if any ("" while none).
  std::string Error();

 private:
  void Start();
  void Run();

  platform::WritableFile m_file;        // the writer thread's once started
  platform::Mutex m_lock;
  platform::CondVar m_wake;
  platform::CondVar m_done;
  std::deque<std::string> m_lines GUARDED_BY(m_lock);
  std::size_t m_nWriting GUARDED_BY(m_lock) = 0;  // taken, not yet written
  bool m_bStop GUARDED_BY(m_lock) = false;
  std::string m_error GUARDED_BY(m_lock);
  std::thread m_thread;
};

}  // namespace kivo::events
