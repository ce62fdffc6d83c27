// Devices taking slots, leaving them, and the listener's set-up, on real loopback
// connections to a manager behind a recording window.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "connections/ManagerFixture.h"
#include "platform/Listener.h"
#include "platform/Socket.h"
#include "session/WindowMessages.h"

namespace kivo::test {
namespace {

// Starts at -1, so a failed getsockopt shows as -1 rather than a plausible option value.
int IntOption(int fd, int level, int name) {
  int value = -1;
  socklen_t len = sizeof value;
  getsockopt(fd, level, name, &value, &len);
  return value;
}

// Connects from address and waits until the manager has dealt with it (slot or
// not). Returns the device end.
int ConnectAndSettle(ManagerFixture& f, const std::string& address) {
  // Both counts are summed because a device past the last slot raises only SlotlessCount.
  int before = 0;
  f.Call([&] { before = f.Manager().ConnectedCount() + f.Manager().SlotlessCount(); });
  int device = f.Connect(address);
  // Polls at most 500 times 2 ms, about a second, then returns anyway; the caller's assertions
  // catch a device that never settled.
  for (int i = 0; i < 500; ++i) {
    int now = 0;
    f.Call([&] { now = f.Manager().ConnectedCount() + f.Manager().SlotlessCount(); });
    if (now > before) break;
    usleep(2000);
  }
  return device;
}

struct AssignCase {
  const char* name;
  int slots;
  std::vector<std::string> sources;
  std::vector<int> slotOf;  // expected slot per source, -1: none
  // Indexed by the device's position among those given a slot, not by its position in sources.
  std::vector<int> ids;     // expected device id per source with a slot
};

TEST(SlotAssignment, DevicesTakeTheLowestFreeSlotWithTheLastAddressNumberAsId) {
  const AssignCase cases[] = {
      {"one slot: the second device waits without a slot", 1,
       {"127.0.0.21", "127.0.0.22"}, {0, -1}, {21}},
      {"eight slots: equal last numbers give equal ids", 8,
       {"127.0.0.5", "127.0.1.5", "127.0.0.200"}, {0, 1, 2}, {5, 5, 200}},
  };
  for (const AssignCase& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerFixture f(c.slots);
    ASSERT_GT(f.Listen(), 0);
    std::vector<int> devices;
    // Connected one at a time, so slot order follows connection order.
    for (const std::string& source : c.sources) devices.push_back(ConnectAndSettle(f, source));

    const std::vector<Report> states = f.Of(UM_SLOT_STATE);
    std::size_t withSlot = 0;
    for (std::size_t i = 0; i < c.sources.size(); ++i) {
      if (c.slotOf[i] < 0) continue;
      // Slot reports exist only for devices with a slot, so withSlot indexes both states and ids.
      ASSERT_LT(withSlot, states.size());
      const Report& r = states[withSlot];
      EXPECT_EQ(r.value1, kSlotConnected);
      EXPECT_EQ(r.text, c.sources[i]);
      EXPECT_EQ(r.deviceId, c.ids[withSlot]);
      int slot = -1;
      f.Call([&] { slot = f.Manager().SlotOfSocket(r.socket); });
      EXPECT_EQ(slot, c.slotOf[i]);
      // The accepted socket is idle-watched: keep-alive (2 s, 1 s) and no delay.
      EXPECT_EQ(IntOption(r.socket, SOL_SOCKET, SO_KEEPALIVE), 1);
      EXPECT_EQ(IntOption(r.socket, IPPROTO_TCP, TCP_KEEPIDLE), 2);
      EXPECT_EQ(IntOption(r.socket, IPPROTO_TCP, TCP_KEEPINTVL), 1);
      EXPECT_EQ(IntOption(r.socket, IPPROTO_TCP, TCP_NODELAY), 1);
      ++withSlot;
    }
    EXPECT_EQ(states.size(), withSlot) << "a device without a slot gets no report";
    int connected = 0;
    f.Call([&] { connected = f.Manager().ConnectedCount(); });
    EXPECT_EQ(connected, static_cast<int>(withSlot));
    // No log at all, since neither case exceeds the bound on connections without a slot.
    EXPECT_TRUE(f.Of(UM_LOG).empty());
    for (int fd : devices) close(fd);
  }
}

TEST(SlotAssignment, IdleDisconnectReportsRemovedAndFreesTheSlotForTheNextDevice) {
  ManagerFixture f(8);
  ASSERT_GT(f.Listen(), 0);
  int a = ConnectAndSettle(f, "127.0.0.31");
  int b = ConnectAndSettle(f, "127.0.0.32");
  ASSERT_TRUE(f.WaitForCount(UM_SLOT_STATE, 2));
  const int socketA = f.Of(UM_SLOT_STATE)[0].socket;

  close(a);
  ASSERT_TRUE(f.WaitForCount(UM_SLOT_STATE, 3));
  // Two connect reports come first, so the removal is the third report, index 2.
  const Report removed = f.Of(UM_SLOT_STATE)[2];
  EXPECT_EQ(removed.value1, kSlotRemoved);
  EXPECT_EQ(removed.text, "Removed!!");
  EXPECT_EQ(removed.socket, socketA);
  EXPECT_EQ(removed.deviceId, 31);

  int connected = 0, oldSlot = -1, unknownSlot = -1;
  f.Call([&] {
    connected = f.Manager().ConnectedCount();
    oldSlot = f.Manager().SlotOfSocket(socketA);
    unknownSlot = f.Manager().SlotOfSocket(12345);
  });
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(oldSlot, 0) << "the freed slot's socket still maps to it";
  // With eight slots, an unknown descriptor yields 8 or more.
  EXPECT_GE(unknownSlot, 8) << "a socket never seen maps to no slot";

  int c = ConnectAndSettle(f, "127.0.0.33");
  ASSERT_TRUE(f.WaitForCount(UM_SLOT_STATE, 4));
  const Report next = f.Of(UM_SLOT_STATE)[3];
  EXPECT_EQ(next.text, "127.0.0.33");
  int slot = -1;
  f.Call([&] { slot = f.Manager().SlotOfSocket(next.socket); });
  EXPECT_EQ(slot, 0) << "the lowest free slot is taken";
  close(b);
  close(c);
}

TEST(SlotAssignment, ListenChangesNothingForPortOneOrASecondCallAndNamesTheFailedCall) {
  // Holds an OS-chosen port open so that the cases can ask for a port already in use.
  platform::ListenResult busy = platform::OpenTcpListener(0);
  ASSERT_EQ(busy.stage, platform::ListenStage::kOk);
  const int busyPort = platform::LocalPort(busy.fd);

  struct ListenCase {
    const char* name;
    std::vector<int> ports;  // Listen is called with each in turn
    int lastResult;
    bool listening;
    std::vector<std::string> boxes;
  };
  // A successful call returns 0 and a failed one -1 with a message box naming bind(), the address
  // and the system error. 70000 does not fit in a 16-bit port.
  const ListenCase cases[] = {
      {"port 1 opens nothing", {1}, 0, false, {}},
      {"a second call keeps the first socket", {0, busyPort}, 0, true, {}},
      {"a port in use fails at bind",
       {busyPort},
       -1,
       false,
       {"bind() 실패하였습니다. (0.0.0.0:" + std::to_string(busyPort) +
        ": Address already in use)"}},
      {"a port out of range fails at bind",
       {70000},
       -1,
       false,
       {"bind() 실패하였습니다. (0.0.0.0:70000: Invalid argument)"}},
  };
  for (const ListenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerFixture f(1);
    int result = 99, firstPort = -1, port = -1;
    f.Call([&] {
      for (std::size_t i = 0; i < c.ports.size(); ++i) {
        result = f.Manager().Listen(c.ports[i]);
        if (i == 0) firstPort = f.Manager().ListeningPort();
      }
      port = f.Manager().ListeningPort();
    });
    EXPECT_EQ(result, c.lastResult);
    EXPECT_EQ(port > 0, c.listening);
    // Equal to the first call's port, so a later call never replaces the first socket, and a
    // failed first call leaves none.
    EXPECT_EQ(port, firstPort);
    EXPECT_EQ(f.Window().MessageBoxes(), c.boxes);
  }
  close(busy.fd);
}

TEST(SlotAssignment, ConnectionsWithoutASlotAreBoundedAndClosedWhenTheyGo) {
  ManagerFixture f(1);
  ASSERT_GT(f.Listen(), 0);
  std::vector<int> devices{ConnectAndSettle(f, "127.0.0.41")};
  const int extra = 3;
  for (int i = 0; i < CKivo3DlgImp::kMaxSlotlessConnections + extra; ++i) {
    devices.push_back(f.Connect("127.0.0.42"));
  }
  // One log per refused connection: with the bound plus 3 connections, 3 logs.
  ASSERT_TRUE(f.WaitForCount(UM_LOG, extra));
  int slotless = 0;
  f.Call([&] { slotless = f.Manager().SlotlessCount(); });
  EXPECT_EQ(slotless, CKivo3DlgImp::kMaxSlotlessConnections);
  for (const Report& r : f.Of(UM_LOG)) {
    EXPECT_EQ(r.text, "No free slot: connection from 127.0.0.42 closed");
    EXPECT_EQ(r.socket, -1);
  }
  // The ones beyond the bound were closed by the station: their peers read the end.
  int ended = 0;
  for (int fd : devices) {
    char byte;
    // A 1 ms receive timeout makes recv on a still-open connection return -1 quickly instead of
    // blocking; only 0 means the station closed it.
    timeval wait{0, 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (recv(fd, &byte, 1, 0) == 0) ++ended;
  }
  EXPECT_EQ(ended, extra);

  // devices[0] holds the slot, so devices[1] is the first connection waiting without one.
  close(devices[1]);  // a waiting device gives up: the station closes its end too
  for (int i = 0; i < 500 && slotless == CKivo3DlgImp::kMaxSlotlessConnections; ++i) {
    usleep(2000);
    f.Call([&] { slotless = f.Manager().SlotlessCount(); });
  }
  EXPECT_EQ(slotless, CKivo3DlgImp::kMaxSlotlessConnections - 1);
  // Only the first device ever had a slot, so it alone has a slot report.
  EXPECT_EQ(f.Of(UM_SLOT_STATE).size(), 1u);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (i != 1) close(devices[i]);
  }
}

// The slot map keeps the entries of freed slots. A connection without a slot that
// happens to get the descriptor number of a device that left must not free the
// slot of the device that sits there now when it goes.
TEST(SlotAssignment, AReusedDescriptorWithoutASlotLeavesTheCurrentSlotAlone) {
  ManagerFixture f(1);
  const int port = f.Listen();
  ASSERT_GT(port, 0);
  int a = ConnectAndSettle(f, "127.0.0.41");
  ASSERT_TRUE(f.WaitForCount(UM_SLOT_STATE, 1));
  const int socketA = f.Of(UM_SLOT_STATE)[0].socket;
  close(a);
  ASSERT_TRUE(f.WaitForCount(UM_SLOT_STATE, 2));
  // An empty Call acts as a barrier: once it returns, the window thread has finished the earlier
  // handler.
  f.Call([] {});  // the handler that reported the removal has closed the socket too

  // Hold every free number up to A's, so that B gets another one; C's own end is
  // made before A's number is given back, so that the station's accept gets it.
  std::vector<int> held;
  while (held.empty() || held.back() < socketA) held.push_back(open("/dev/null", O_RDONLY));
  // open takes the lowest free number, so the loop stops exactly at socketA's number once all
  // lower ones are held.
  ASSERT_EQ(held.back(), socketA);
  // Every number up to socketA is held, so B's accepted socket gets a higher one.
  int b = ConnectAndSettle(f, "127.0.0.42");
  ASSERT_TRUE(f.WaitForCount(UM_SLOT_STATE, 3));
  // Made while socketA's number is still held, so C's own end takes another number and the release
  // below leaves it to the station's accept.
  const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  close(held.back());
  held.pop_back();
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.43", &from.sin_addr);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  ASSERT_EQ(bind(c, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  int slotless = 0;
  for (int i = 0; i < 500 && slotless == 0; ++i) {
    usleep(2000);
    f.Call([&] { slotless = f.Manager().SlotlessCount(); });
  }
  for (int fd : held) close(fd);
  // The station runs in this process, so socketA's number can be queried here; it now belongs to
  // C's accepted connection.
  ASSERT_EQ(platform::PeerAddressText(socketA), "127.0.0.43") << "C got A's old number";

  // Closing C must end only the connection without a slot, leaving B's slot and report count as
  // they are.
  close(c);
  for (int i = 0; i < 500 && slotless != 0; ++i) {
    usleep(2000);
    f.Call([&] { slotless = f.Manager().SlotlessCount(); });
  }
  int connected = 0;
  f.Call([&] { connected = f.Manager().ConnectedCount(); });
  EXPECT_EQ(slotless, 0);
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(f.Of(UM_SLOT_STATE).size(), 3u) << "B's slot got no Removed!!";
  close(b);
}

TEST(SlotAssignment, TheProcessWideManagerIsCreatedOnce) {
  RecordingWindow window;
  CKivo3DlgImp& first = CKivo3DlgImp::GetInstance(8, window.Window());
  // Arguments after the first creation are ignored: the same object comes back with its eight
  // slots.
  CKivo3DlgImp& again = CKivo3DlgImp::GetInstance(1, nullptr);
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(again.SlotCount(), 8);
  CKivo3DlgImp::DestroyInstance();
  // After DestroyInstance the next call builds a new manager from its own arguments.
  CKivo3DlgImp& fresh = CKivo3DlgImp::GetInstance(1, window.Window());
  EXPECT_EQ(fresh.SlotCount(), 1);
  CKivo3DlgImp::DestroyInstance();
}

}  // namespace
}  // namespace kivo::test

namespace kivo::test {
namespace {

TEST(ManagerSettings, TimeOutsThatCannotWorkKeepTheDefault) {
  // Values of zero or below leave the default of 300000; any positive value is kept as given, even
  // 1.
  const std::pair<int, int> cases[] = {{1000, 1000}, {1, 1}, {0, 300000}, {-5, 300000}};
  for (const auto& [given, kept] : cases) {
    ManagerFixture f(1);
    f.Call([&] { f.Manager().SetTimeout(given); });
    EXPECT_EQ(f.Manager().Timeout(), kept) << given;
  }
}

}  // namespace
}  // namespace kivo::test
