/*
 * Runs one thread that waits on an epoll set and turns one-shot readiness into window messages.
 * Each socket is registered with its generation packed into the event data, so HandleEvent drops
 * an event whose socket was unwatched or whose generation no longer matches the map. Accept and
 * Rearm re-enable a listening socket. A failed accept instead records a rearm time, which the
 * thread applies in RearmDueLocked and turns into its next epoll timeout. The eventfd wakes the
 * thread to stop or to recompute that timeout.
 */
#include "platform/SocketNotifier.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Clock.h"
#include "platform/Listener.h"

namespace platform {
namespace {

// One-shot: after one event the kernel reports nothing more for the socket until EPOLL_CTL_MOD
// rearms it.
constexpr std::uint32_t kListeningEvents = EPOLLIN | EPOLLONESHOT;
// Hang-up and error are always reported; EPOLLIN is not asked for, so data from an
// idle device raises nothing.
constexpr std::uint32_t kConnectedEvents = EPOLLRDHUP | EPOLLONESHOT;
constexpr std::int64_t kRetryAfterFailedAcceptMs = 100;
// Its low half is all ones, which Pack never yields because Add refuses negative descriptors.
constexpr std::uint64_t kWakeData = ~std::uint64_t{0};

// Generation goes in the high half and the descriptor in the low half: fd 7 with generation 3
// packs to 0x0000000300000007.
std::uint64_t Pack(int fd, std::uint32_t generation) {
  return (std::uint64_t{generation} << 32) | static_cast<std::uint32_t>(fd);
}

}  // namespace

SocketNotifier::SocketNotifier(Window* window, unsigned message)
    : m_window(window), m_message(message) {
  m_epoll = epoll_create1(EPOLL_CLOEXEC);
  m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Without the thread, Add refuses every socket and the destructor only closes descriptors.
  if (m_epoll >= 0 && m_wake >= 0) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeData;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
    m_thread = std::thread([this] { Loop(); });
  }
}

SocketNotifier::~SocketNotifier() {
  if (m_thread.joinable()) {
    {
      MutexLock lock(m_lock);
      m_bStop = true;
    }
    // Wakes epoll_wait so the thread reaches its m_bStop check after the current pass.
    std::uint64_t one = 1;
    ssize_t n = write(m_wake, &one, sizeof one);
    (void)n;
    m_thread.join();
  }
  if (m_wake >= 0) close(m_wake);
  if (m_epoll >= 0) close(m_epoll);
}

bool SocketNotifier::Add(int fd, bool listening) {
  if (fd < 0 || !m_thread.joinable()) return false;
  MutexLock lock(m_lock);
  if (m_watches.count(fd) != 0) return false;
  Watch watch;
  watch.listening = listening;
  // A fresh generation means a socket unwatched and added again ignores events from its earlier
  // registration.
  watch.generation = m_nextGeneration++;
  epoll_event ev{};
  ev.events = listening ? kListeningEvents : kConnectedEvents;
  ev.data.u64 = Pack(fd, watch.generation);
  if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) return false;
  m_watches[fd] = watch;
  return true;
}

bool SocketNotifier::WatchListening(int fd) { return Add(fd, true); }
bool SocketNotifier::WatchConnected(int fd) { return Add(fd, false); }

void SocketNotifier::Unwatch(int fd) {
  MutexLock lock(m_lock);
  if (m_watches.erase(fd) != 0) epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
}

void SocketNotifier::RearmLocked(int fd, const Watch& watch) {
  epoll_event ev{};
  ev.events = watch.listening ? kListeningEvents : kConnectedEvents;
  ev.data.u64 = Pack(fd, watch.generation);
  epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev);
}

void SocketNotifier::Rearm(int fd) {
  MutexLock lock(m_lock);
  auto it = m_watches.find(fd);
  // Connected sockets report their close once and are never rearmed here.
  if (it == m_watches.end() || !it->second.listening) return;
  it->second.rearmAtMs = -1;
  RearmLocked(fd, it->second);
}

int SocketNotifier::Accept(int listenFd, int* error, std::string* peer) {
  int failure = 0;
  int fd = AcceptTcp(listenFd, &failure, peer);
  if (error) *error = failure;
  MutexLock lock(m_lock);
  auto it = m_watches.find(listenFd);
  if (it == m_watches.end() || !it->second.listening) return fd;
  // EAGAIN means nothing was pending, so the socket is rearmed at once; any other failure defers
  // the rearm by 100 ms.
  if (fd < 0 && failure != EAGAIN) {
    it->second.rearmAtMs = static_cast<std::int64_t>(TickMs()) + kRetryAfterFailedAcceptMs;
    std::uint64_t one = 1;  // the thread recomputes its wait
    ssize_t n = write(m_wake, &one, sizeof one);
    (void)n;
  } else {
    it->second.rearmAtMs = -1;
    RearmLocked(listenFd, it->second);
  }
  return fd;
}

int SocketNotifier::RearmDueLocked(std::int64_t nowMs) {
  int wait = -1;
  for (auto& [fd, watch] : m_watches) {
    if (watch.rearmAtMs < 0) continue;
    if (watch.rearmAtMs <= nowMs) {
      watch.rearmAtMs = -1;
      RearmLocked(fd, watch);
    } else {
      // A rearm due at 1100 with now at 1040 gives 60, so epoll_wait returns within 60 ms unless
      // another event comes first.
      int left = static_cast<int>(watch.rearmAtMs - nowMs);
      if (wait < 0 || left < wait) wait = left;
    }
  }
  return wait;
}

void SocketNotifier::HandleEvent(std::uint64_t data) {
  const int fd = static_cast<int>(static_cast<std::uint32_t>(data));
  const auto generation = static_cast<std::uint32_t>(data >> 32);
  MutexLock lock(m_lock);
  auto it = m_watches.find(fd);
  if (it == m_watches.end() || it->second.generation != generation) return;  // unwatched
  // Posting under the lock keeps Unwatch's promise: once it returns, nothing more
  // is posted for the socket.
  m_window->Post(m_message, static_cast<WPARAM>(fd),
                 it->second.listening ? kAcceptEvent : kCloseEvent);
}

void SocketNotifier::Loop() {
  epoll_event events[32];
  int wait = -1;
  for (;;) {
    int n = epoll_wait(m_epoll, events, 32, wait);
    // On EINTR n is -1, so no event is handled and the pass only checks for stop and due rearms.
    if (n < 0 && errno != EINTR) return;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.u64 == kWakeData) {
        std::uint64_t count = 0;
        ssize_t r = read(m_wake, &count, sizeof count);
        (void)r;
        continue;
      }
      HandleEvent(events[i].data.u64);
    }
    MutexLock lock(m_lock);
    if (m_bStop) return;
    wait = RearmDueLocked(static_cast<std::int64_t>(TickMs()));
  }
}

}  // namespace platform
