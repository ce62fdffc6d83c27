// The connection manager: owns the station's listening socket, gives every device
// that connects one of the slots (1 or 8), and runs a download on all occupied
// slots at once, one worker per device, then collects the results and frees the
// slots.
//
// Threading: every operation runs on the main window's owner thread, inside its
// message handlers (the window lock serialises them with the reports the window
// handles in place), except SlotTotal and SlotOfSocket: the front ends handle the
// progress report on the worker's thread without the window lock and read the
// slot's total there, after every packet. The totals are atomics, one per slot, so
// that eight workers reading them share no lock; the map of sockets to slots has a
// lock of its own. The slots and the run state are the window thread's (m_windowThread),
// which the analysis keeps out of the threads started here. The workers and the
// supervisor talk to the window only through synchronous reports. One
// process-wide instance is reached through GetInstance; tests construct their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connections/PeerFilter.h"
#include "platform/SocketNotifier.h"
#include "platform/ThreadSafety.h"
#include "platform/Window.h"
#include "session/DownloadSettings.h"

namespace kivo {

class SocketThread;

// Posted by a line session's waiter when its worker has ended; wParam is the slot.
constexpr unsigned UM_LINE_DEVICE_ENDED = 4030;

class CKivo3DlgImp {
 public:
  // Connections accepted while every slot is taken stay open without a slot until
  // they close; beyond this many such connections a new one is closed at once, so
  // that a flood cannot use up the process's descriptors.
  static constexpr int kMaxSlotlessConnections = 32;

  // Reports go to mainWnd, which must outlive the manager.
  CKivo3DlgImp(platform::Window* mainWnd, int nSlots);
  // Stops the notifications, closes the listening socket and every connection the
  // manager still holds. Must not be called while a run is in progress.
  virtual ~CKivo3DlgImp();
  CKivo3DlgImp(const CKivo3DlgImp&) = delete;
  CKivo3DlgImp& operator=(const CKivo3DlgImp&) = delete;

  // The process-wide manager, created by the first call with its arguments; later
  // calls return it and ignore theirs. DestroyInstance ends it before the window
  // goes away (a front end calls it on the way out); during a run it is left to
  // the ending process instead, which does not wait for running sessions.
  static CKivo3DlgImp& GetInstance(int nSlots, platform::Window* mainWnd);
  static void DestroyInstance();

  // A time-out of 0 or less would fail every call at once (or, taken as unsigned,
  // wait for weeks): such values keep the default of 300000 ms.
  void SetTimeout(int timeoutMs) { m_nTimeout = timeoutMs > 0 ? timeoutMs : 300000; }
  void SetPacketSize(int packetSize) { m_nPacketSize = packetSize; }
  int Timeout() const { return m_nTimeout; }
  // Who may connect: the local address the listener binds (host byte order, 0 every
  // interface; before Listen) and the peers let in (default everyone). A connection
  // from any other peer is closed at once and logged once per address per minute.
  void SetListenAddress(std::uint32_t address) { m_listenAddress = address; }
  void SetPeerFilter(PeerFilter filter) { m_peerFilter = std::move(filter); }

  // Opens the listening socket: 0 on success or when nothing is to be done (port 1,
  // already listening), -1 after a message box that names the failed call, the
  // address and port and the system's reason. Port 0
  // listens on a free port (see ListeningPort).
  [[nodiscard]] int Listen(int port);
  // The port actually listened on, -1 when not listening.
  [[nodiscard]] int ListeningPort() const;

  // Socket-event handlers; lParam's low 16 bits carry the event.
  int OnAccept(int socket, platform::LPARAM lParam);
  int OnClose(int socket, platform::LPARAM lParam);

  // The slot a socket was given; a socket never given one yields SlotCount().
  // Any thread.
  int SlotOfSocket(int socket) const EXCLUDES(m_slotMapLock);
  // Stores value as the slot's total when it is not 0; returns the slot's total.
  // Any thread.
  std::uint64_t SlotTotal(int slot, std::uint64_t value);
  int ConnectedCount() const;
  int SlotCount() const { return m_nSlots; }
  // A batch run is in progress, or line sessions are still running.
  bool IsRunning() const;
  int SlotlessCount() const;

  // Starts one worker per occupied slot; returns the number started, or -1 (and
  // logs why) when a run is already in progress.
  [[nodiscard]] int StartDownload(const DownloadSettings& settings);
  // When a run is in progress: logs that a start request is ignored and returns
  // true. Front ends ask this before they prepare a run.
  [[nodiscard]] bool RefuseStartWhileRunning();
  // The supervisor: resumes the workers one by one, waits for every one of them,
  // then reports the run's completion.
  static void WaitAllThreadsProc(platform::Window* mainWnd, std::vector<SocketThread*> threads);
  // Counts the workers' exit codes into counters[code] (0 succeeded, 1 failed),
  // deletes the workers, frees every slot and accepts connections again.
  int OnAllThreadsCompleted(int* counters, int n);

  // Line mode: while armed, every device that takes a slot starts its own session
  // at once with these settings (devices already connected start now); when it
  // ends, UM_LINE_DEVICE_ENDED is posted with the slot in wParam and the front end
  // calls OnLineDeviceEnded, which frees the slot for the next phone. Returns the
  // number of sessions started, or -1 (logged) during a batch run.
  [[nodiscard]] int ArmLine(const DownloadSettings& settings);
  // No new session starts; running ones finish and free their slots as usual.
  void StopLine();
  // Stops the line and cuts every running line session's connection: each ends at
  // once with a FAIL verdict.
  void AbortLine();
  // Aborts the line and waits until every line session has ended and its slot is
  // freed (a front end that goes away; its window must still take posts).
  void EndLine();
  bool LineArmed() const;
  int LineSessions() const;
  // Reaps the slot's ended worker: its exit code is counted into counters[code]
  // (0 passed, 1 failed), the slot gets "Removed!!" and is free; a connection
  // waiting without a slot takes it. Returns the exit code, -1 when the slot had no
  // ended worker (a late or repeated message).
  [[nodiscard]] int OnLineDeviceEnded(int slot, int* counters, int n);

 private:
  void Log(const char* text);
  void SendSlotState(int socket, int deviceId, const char* text, int state);
  void AcceptInto(int slot, int socket, const std::string& peer) REQUIRES(m_windowThread);
  void KeepSlotless(int socket, const std::string& peer) REQUIRES(m_windowThread);
  [[nodiscard]] bool Admit(int socket, const std::string& peer) REQUIRES(m_windowThread);
  [[nodiscard]] int AwayFromLineSockets(int socket) REQUIRES(m_windowThread);
  // A line session's slot holds this descriptor number.
  bool LineSessionReportsUnder(int fd) const REQUIRES(m_windowThread);
  void StartLineSession(int slot) REQUIRES(m_windowThread);
  void TakeWaitingConnection(int slot) REQUIRES(m_windowThread);
  void CloseConnection(int socket);
  // The slot's total back to 0 (every slot's for -1).
  void ClearSlotTotals(int slot);
  [[nodiscard]] std::unique_ptr<SocketThread> CreateWorker(int slot, int socket,
                                             const DownloadSettings& settings);

  platform::Window* m_hMainWnd;
  int m_nTimeout = 300000;
  int m_nPacketSize = 16384;
  // Claimed by every operation that the window's thread calls.
  platform::ThreadRole m_windowThread;
  std::vector<int> m_slotSockets GUARDED_BY(m_windowThread);  // -1: free
  std::vector<int> m_slotIds GUARDED_BY(m_windowThread);      // 0: free
  // The run's workers, slot order.
  std::vector<std::unique_ptr<SocketThread>> m_threads GUARDED_BY(m_windowThread);
  mutable platform::Mutex m_slotMapLock;
  std::vector<std::atomic<std::uint64_t>> m_slotTotals;  // one per slot, sized once
  // Entries stay when a slot is freed.
  std::map<int, int> m_socketToSlot GUARDED_BY(m_slotMapLock);
  struct Waiting {
    int socket;
    std::string peer;
  };
  // Accepted while every slot was taken, oldest first.
  std::deque<Waiting> m_slotless GUARDED_BY(m_windowThread);
  bool m_bListening GUARDED_BY(m_windowThread) = false;
  bool m_bAccepting GUARDED_BY(m_windowThread) = true;  // false while a run is in progress
  int m_listenSocket GUARDED_BY(m_windowThread) = -1;
  int m_nSlots;
  platform::SocketNotifier m_notifier;
  // Joined before the next run starts, or at the end.
  std::thread m_supervisor GUARDED_BY(m_windowThread);
  std::uint32_t m_listenAddress = 0;
  PeerFilter m_peerFilter;
  // Peer -> when last logged.
  std::map<std::string, std::uint64_t> m_refusedLoggedMs GUARDED_BY(m_windowThread);
  bool m_bLineArmed GUARDED_BY(m_windowThread) = false;
  DownloadSettings m_lineSettings GUARDED_BY(m_windowThread);
  // Per slot, null: none.
  std::vector<std::unique_ptr<SocketThread>> m_lineWorkers GUARDED_BY(m_windowThread);
  // Per slot: resumes the worker, waits, posts.
  std::vector<std::thread> m_lineWaiters GUARDED_BY(m_windowThread);
};

}  // namespace kivo
