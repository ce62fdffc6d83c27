// Socket notifications delivered to a window as messages, in place of the window
// system's asynchronous socket selection.
//
// One background thread waits with epoll and posts (message, socket, event) to the
// window: kAcceptEvent when a watched listening socket has a connection pending,
// kCloseEvent when the peer of a watched connected socket closed it or it failed.
// A listening socket reports one accept event and then stays quiet until Accept (or
// Rearm) is called for it; a connected socket reports its close once. The notifier
// never closes a socket: the window's handler owns them.
//
// Thread-safe. After Unwatch returns, no new event for that socket is posted
// (events posted earlier may still wait in the window's queue).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "platform/ThreadSafety.h"
#include "platform/Window.h"

namespace platform {

class SocketNotifier {
 public:
  static constexpr LPARAM kAcceptEvent = 8;  // the values a window handler tests
  static constexpr LPARAM kCloseEvent = 32;

  // Events go to window as message. The window must outlive the notifier.
  SocketNotifier(Window* window, unsigned message);
  ~SocketNotifier();  // stops the thread; the sockets stay open
  SocketNotifier(const SocketNotifier&) = delete;
  SocketNotifier& operator=(const SocketNotifier&) = delete;

  // Start watching; false when the socket cannot be watched.
  [[nodiscard]] bool WatchListening(int fd);
  [[nodiscard]] bool WatchConnected(int fd);
  void Unwatch(int fd);

  // Accepts one connection on a watched listening socket (see AcceptTcp) and lets
  // its next accept event come: at once after a success or when nothing was
  // pending, after a short pause when accept failed, so that a lasting failure
  // (no descriptors left) does not turn into a stream of events.
  [[nodiscard]] int Accept(int listenFd, int* error, std::string* peer);
  // Lets a listening socket whose accept event was not followed by Accept report a
  // pending connection again.
  void Rearm(int fd);

 private:
  struct Watch {
    bool listening = false;
    std::uint32_t generation = 0;
    std::int64_t rearmAtMs = -1;  // listening sockets: a deferred rearm
  };

  [[nodiscard]] bool Add(int fd, bool listening);
  void RearmLocked(int fd, const Watch& watch) REQUIRES(m_lock);
  void Loop();
  void HandleEvent(std::uint64_t data);
  int RearmDueLocked(std::int64_t nowMs) REQUIRES(m_lock);  // returns ms to the next deferred rearm, -1 none

  Window* m_window;
  unsigned m_message;
  int m_epoll = -1;
  int m_wake = -1;  // eventfd that wakes the thread (stop, deferred rearm)

  Mutex m_lock;
  std::map<int, Watch> m_watches GUARDED_BY(m_lock);
  std::uint32_t m_nextGeneration GUARDED_BY(m_lock) = 1;
  bool m_bStop GUARDED_BY(m_lock) = false;

  std::thread m_thread;  // last: started when everything above exists
};

}  // namespace platform
