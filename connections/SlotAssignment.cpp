// Accepting devices into slots and noticing idle devices that go away.
#include <cerrno>
#include <cstdio>
#include <string>

#include "connections/CKivo3DlgImp.h"
#include "platform/Alerts.h"
#include "platform/Socket.h"
#include "session/DownloadSession.h"
#include "session/WindowMessages.h"

namespace kivo {
namespace {

// Keep-alive while a device waits idle in its slot: (on, idle ms, interval ms).
constexpr std::uint32_t kIdleKeepAliveMs = 2000;
constexpr std::uint32_t kIdleKeepAliveIntervalMs = 200;

platform::LPARAM EventOf(platform::LPARAM lParam) { return lParam & 0xFFFF; }

}  // namespace

int CKivo3DlgImp::OnAccept(int socket, platform::LPARAM lParam) {
  if (EventOf(lParam) != platform::SocketNotifier::kAcceptEvent) return 0;
  if (!m_bListening || socket != m_listenSocket) return 0;
  // During a run the connection stays queued; the completion rearms the listener.
  if (!m_bAccepting) return 0;

  int error = 0;
  std::string peer;
  const int accepted = m_notifier.Accept(m_listenSocket, &error, &peer);
  if (accepted < 0) {
    if (error != EAGAIN) Log("accept() Error");  // EAGAIN: an earlier event took it
    return 0;
  }
  if (!m_notifier.WatchConnected(accepted)) {
    Log("client_sock WSAAsyncSelect() Error");
    platform::ShutdownAndClose(accepted);  // unwatched, it could never be closed
    return -1;
  }
  // An open descriptor is never handed out twice, so the new socket cannot already
  // sit in a slot: the first free slot takes it.
  for (int slot = 0; slot < m_nSlots; ++slot) {
    if (m_slotSockets[static_cast<std::size_t>(slot)] == -1) {
      AcceptInto(slot, accepted, peer);
      return 0;
    }
  }
  KeepSlotless(accepted, peer);
  return 0;
}

void CKivo3DlgImp::AcceptInto(int slot, int socket, const std::string& peer) {
  const auto index = static_cast<std::size_t>(slot);
  m_slotSockets[index] = socket;
  m_socketToSlot[socket] = slot;
  const std::int32_t deviceId = DeviceIdFromAddress(peer);
  m_slotIds[index] = deviceId;
  if (!platform::SetKeepAlive(socket, true, kIdleKeepAliveMs, kIdleKeepAliveIntervalMs)) {
    platform::ShowMessageBox("keepAlive on error");
  }
  SendSlotState(socket, deviceId, peer.c_str(), kSlotConnected);
}

void CKivo3DlgImp::KeepSlotless(int socket, const std::string& peer) {
  if (static_cast<int>(m_slotless.size()) >= kMaxSlotlessConnections) {
    CloseConnection(socket);
    char text[96];
    std::snprintf(text, sizeof text, "No free slot: connection from %s closed", peer.c_str());
    Log(text);
    return;
  }
  m_slotless.insert(socket);  // waits without a slot until it closes
}

int CKivo3DlgImp::OnClose(int socket, platform::LPARAM lParam) {
  if (EventOf(lParam) != platform::SocketNotifier::kCloseEvent) return 0;
  if (m_slotless.erase(socket) != 0) {
    // No session will ever own a slotless connection, during a run or not.
    CloseConnection(socket);
    return 0;
  }
  if (!m_bAccepting) return 0;  // the run's sessions own the slots' sockets
  auto it = m_socketToSlot.find(socket);
  if (it == m_socketToSlot.end()) return 0;
  const auto slot = static_cast<std::size_t>(it->second);
  // The map keeps entries of freed slots; only the slot's current socket frees it.
  // Anything else is a late event for a descriptor the manager no longer holds.
  if (m_slotSockets[slot] != socket) return 0;
  SendSlotState(socket, m_slotIds[slot], "Removed!!", kSlotRemoved);
  m_slotSockets[slot] = -1;
  m_slotIds[slot] = 0;
  CloseConnection(socket);
  return 0;
}

}  // namespace kivo
