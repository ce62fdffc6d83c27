/*
 * A single background thread takes open and close jobs from a FIFO queue under m_lock and writes
 * them to the SQLite store. Submitted and written jobs are counted, so Flush can wait for a given
 * point in the queue. The destructor stops the thread only after the queue is empty.
 */
#include "records/RecordWriter.h"

#include <utility>

namespace kivo::records {

RecordWriter::RecordWriter(std::unique_ptr<SqliteStore> store, std::function<void()> onWritten)
    : m_store(std::move(store)), m_onWritten(std::move(onWritten)), m_thread([this] { Run(); }) {}

RecordWriter::~RecordWriter() {
  {
    platform::MutexLock hold(m_lock);
    m_bStop = true;
  }
  m_wake.NotifyOne();
  m_thread.join();
}

void RecordWriter::Submit(bool close, DeviceRecord record) {
  {
    platform::MutexLock hold(m_lock);
    m_queue.push_back(Job{close, std::move(record)});
    ++m_submitted;
  }
  m_wake.NotifyOne();
}

void RecordWriter::Open(DeviceRecord record) { Submit(false, std::move(record)); }
void RecordWriter::Close(DeviceRecord record) { Submit(true, std::move(record)); }

std::vector<std::string> RecordWriter::Flush() {
  platform::MutexLock hold(m_lock);
  // Jobs run in queue order, so once m_written reaches this count, every job submitted before the
  // call is done; jobs submitted later do not extend the wait.
  const std::uint64_t target = m_submitted;
  while (m_written < target) m_done.Wait(hold);
  return std::exchange(m_failures, {});
}

std::vector<std::string> RecordWriter::TakeFailures() {
  platform::MutexLock hold(m_lock);
  return std::exchange(m_failures, {});
}

void RecordWriter::Run() {
  platform::MutexLock hold(m_lock);
  for (;;) {
    while (!m_bStop && m_queue.empty()) m_wake.Wait(hold);
    // Only an empty queue ends the loop, so a stop request still lets queued jobs finish.
    if (m_queue.empty()) return;  // stopping, and everything is written
    Job job = std::move(m_queue.front());
    m_queue.pop_front();
    // The lock is released during the write, so Submit and Flush callers never wait on the disk.
    hold.Unlock();
    Write(job);
    hold.Lock();
    ++m_written;
    m_done.NotifyAll();
  }
}

void RecordWriter::Write(Job& job) {
  const DeviceRecord& r = job.record;
  std::string error;
  bool ok;
  if (!job.close) {
    ok = m_store->InsertOpen(r, &error);
    // Remembered so the matching close can retry the insert.
    if (!ok) m_unopened.insert(r.recordId);
  } else {
    // A row whose opening failed gets a second chance with its verdict.
    if (m_unopened.erase(r.recordId) != 0) {
      // Inserted as open, so that Close's update, which only matches rows without a verdict, finds
      // it.
      DeviceRecord open = r;
      open.verdict = Verdict::kOpen;
      std::string ignored;
      (void)m_store->InsertOpen(open, &ignored);  // if it fails again, Close reports it
    }
    ok = m_store->Close(r, &error);
    if (ok && m_onWritten) m_onWritten();
  }
  if (ok) return;
  // Run has released m_lock here, so the lock is taken again just to append, e.g. "slot 3, device
  // 12, verdict: no open row for it (record …)".
  platform::MutexLock hold(m_lock);
  m_failures.push_back("slot " + std::to_string(r.slot) + ", device " +
                       std::to_string(r.deviceId) + (job.close ? ", verdict: " : ", start: ") +
                       error + " (record " + r.recordId + ")");
}

}  // namespace kivo::records
