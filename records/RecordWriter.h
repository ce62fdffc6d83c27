// The one thread that writes records into the station's SQLite file, fed by a
// queue: opening a row when a device starts, closing it with the verdict. Callers
// never wait for the disk, except in Flush, which a front end calls before it
// reports a run as completed.
//
// Open, Close, Flush and TakeFailures may be called from any thread; the store is
// used by the writer thread alone once the writer exists.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ThreadSafety.h"
#include "records/DeviceRecord.h"
#include "records/SqliteStore.h"

namespace kivo::records {

class RecordWriter {
 public:
  // store: opened in kStation mode. onWritten, when given, runs on the writer thread
  // after each record closed (the forwarder's wake-up); it must not block.
  explicit RecordWriter(std::unique_ptr<SqliteStore> store,
                        std::function<void()> onWritten = nullptr);
  // Writes what is queued, then ends the thread.
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  void Open(DeviceRecord record);
  void Close(DeviceRecord record);
  // Waits until everything queued before the call is durable (or failed); returns
  // the failures not yet taken, each a text naming the slot, the device, what was
  // written (start or verdict), the reason and the record id.
  [[nodiscard]] std::vector<std::string> Flush();
  // The failures so far, without waiting.
  [[nodiscard]] std::vector<std::string> TakeFailures();

 private:
  struct Job {
    bool close;
    DeviceRecord record;
  };
  void Run();
  void Write(Job& job);
  void Submit(bool close, DeviceRecord record);

  std::unique_ptr<SqliteStore> m_store;        // writer thread only
  std::function<void()> m_onWritten;
  std::set<std::string> m_unopened;            // writer thread only: opens that failed
  platform::Mutex m_lock;
  platform::CondVar m_wake;  // the writer: work or stop
  platform::CondVar m_done;  // Flush: m_written advanced
  std::deque<Job> m_queue GUARDED_BY(m_lock);
  std::uint64_t m_submitted GUARDED_BY(m_lock) = 0;
  std::uint64_t m_written GUARDED_BY(m_lock) = 0;
  std::vector<std::string> m_failures GUARDED_BY(m_lock);
  bool m_bStop GUARDED_BY(m_lock) = false;
  std::thread m_thread;                        // last: starts after the members above
};

}  // namespace kivo::records
