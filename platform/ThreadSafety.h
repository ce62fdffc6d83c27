// Locks that Clang's thread-safety analysis (-Wthread-safety) can follow: the
// attribute macros, empty for other compilers, and thin wrappers of the standard
// mutexes and condition variable. Shared state names its lock with GUARDED_BY and
// functions say what they need with REQUIRES or EXCLUDES; the Clang build then
// rejects an access without the lock. Any thread may use these types; at run time
// they are the standard ones.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define KIVO_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define KIVO_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(name) KIVO_THREAD_ATTRIBUTE(capability(name))
#define SCOPED_CAPABILITY KIVO_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(lock) KIVO_THREAD_ATTRIBUTE(guarded_by(lock))
#define PT_GUARDED_BY(lock) KIVO_THREAD_ATTRIBUTE(pt_guarded_by(lock))
#define REQUIRES(...) KIVO_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) KIVO_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) KIVO_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KIVO_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) KIVO_THREAD_ATTRIBUTE(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS KIVO_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace platform {

class CAPABILITY("mutex") Mutex {
 public:
  void Lock() ACQUIRE() { m_mutex.lock(); }
  void Unlock() RELEASE() { m_mutex.unlock(); }

 private:
  friend class MutexLock;
  std::mutex m_mutex;
};

// May be taken again by the thread that holds it.
class CAPABILITY("mutex") RecursiveMutex {
 public:
  void Lock() ACQUIRE() { m_mutex.lock(); }
  void Unlock() RELEASE() { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

// Holds a Mutex for its scope; Unlock and Lock let go of it for a while.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_lock(mutex.m_mutex) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() RELEASE() { m_lock.unlock(); }
  void Lock() ACQUIRE() { m_lock.lock(); }

 private:
  friend class CondVar;
  std::unique_lock<std::mutex> m_lock;
};

// Holds a RecursiveMutex for its scope.
class SCOPED_CAPABILITY RecursiveMutexLock {
 public:
  explicit RecursiveMutexLock(RecursiveMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) {
    m_mutex.Lock();
  }
  ~RecursiveMutexLock() RELEASE() { m_mutex.Unlock(); }
  RecursiveMutexLock(const RecursiveMutexLock&) = delete;
  RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

 private:
  RecursiveMutex& m_mutex;
};

// A capability that is no lock: state that belongs to one thread (a window's
// owner, in its handlers) is GUARDED_BY the role, and every entry point that runs
// on that thread says so with Assume. The analysis takes the claim on trust, but
// rejects a use of the state anywhere that did not make it, such as the body of a
// thread started from there.
class CAPABILITY("role") ThreadRole {
 public:
  void Assume() const ASSERT_CAPABILITY(this) {}
};

// Waits on a held MutexLock, which is held again when a wait returns. A wait may
// return without a notification: callers test their condition in a loop (which
// the analysis sees under the lock, unlike a predicate passed to the wait).
class CondVar {
 public:
  void Wait(MutexLock& lock) { m_cv.wait(lock.m_lock); }
  // False once the deadline has passed.
  bool WaitUntil(MutexLock& lock, std::chrono::steady_clock::time_point deadline) {
    return m_cv.wait_until(lock.m_lock, deadline) == std::cv_status::no_timeout;
  }
  void NotifyOne() { m_cv.notify_one(); }
  void NotifyAll() { m_cv.notify_all(); }

 private:
  std::condition_variable m_cv;
};

}  // namespace platform
