// The connection manager in this process, behind a message-loop window, with
// simulated phones as child processes: a run with misbehaving phones leaves no
// thread or descriptor behind, and hostile peers (a flood of connections beyond the
// slots, garbage while idle, a huge size and then nothing) neither stall the station
// nor grow it without bound, while the honest phones are served.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/ChildProcess.h"
#include "connections/ManagerFixture.h"
#include "faults/FaultStation.h"
#include "faults/ProcessCounts.h"
#include "indicator/IndicatorFrame.h"
#include "indicator/IndicatorLamps.h"
#include "session/WindowMessages.h"
#include "SimController.h"

namespace kivo::test {
namespace {

constexpr unsigned kConnectMs = 30000;
constexpr unsigned kRunBoundMs = 60000;  // time-outs of 1 s plus a generous margin
constexpr unsigned kPhoneExitMs = 60000;

using Phones = std::vector<std::unique_ptr<ChildProcess>>;

DownloadSettings FlashSettings(const FaultStation& station) {
  DownloadSettings s;
  s.RoleSelected = {1, 1, 1, 0, 0};
  s.RolePath[ROLE_BL] = station.File("sboot.bin");
  s.RolePath[ROLE_AP] = station.File("AP.tar");
  s.RolePath[ROLE_CP] = station.File("modem.bin");
  s.AutoReboot = 1;
  s.FResetTime = 1;  // with a factory reset time of 0: no wait after closing
  return s;
}

// Starts the run on the manager's thread and waits for its completion.
std::optional<std::array<int, 2>> RunToCompletion(ManagerFixture& fixture,
                                                  const DownloadSettings& settings) {
  fixture.Call([&] { EXPECT_GE(fixture.Manager().StartDownload(settings), 0); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunBoundMs);
  while (fixture.Completions().empty()) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return fixture.Completions().front();
}

bool Reported(const ManagerFixture& fixture, unsigned msg, int deviceId) {
  for (const Report& r : fixture.Of(msg)) {
    if (r.deviceId == deviceId) return true;
  }
  return false;
}

TEST(InProcessRun, FaultyPhonesLeaveNoThreadOrDescriptorBehind) {
  FaultStation station;
  const int fdsBefore = OpenDescriptors();
  const int threadsBefore = Threads();
  {
    ManagerFixture fixture(8);
    fixture.Call([&] {
      fixture.Manager().SetTimeout(FaultStation::kTimeoutMs);
      fixture.Manager().SetPacketSize(4096);
    });
    const std::string port = std::to_string(fixture.Listen());
    const std::vector<std::vector<std::string>> faults = {
        {"--drop-after-bytes", "500000"}, {"--stall-after-packets", "40"},
        {"--reject", "102/3:-1:-4"},      {"--handshake-reply", "silent"},
        {"--drop-at", "101/1"},           {"--pit-size", "2147483647"},
        {},                               {}};
    Phones phones;
    for (int i = 0; i < FaultStation::kPhones; ++i) {
      phones.push_back(std::make_unique<ChildProcess>(station.PhoneArgv(i, port, faults[i])));
    }
    ASSERT_TRUE(fixture.WaitForCount(UM_SLOT_STATE, FaultStation::kPhones, kConnectMs));

    const auto counts = RunToCompletion(fixture, FlashSettings(station));
    ASSERT_TRUE(counts) << "the run outlasted its time-outs";
    EXPECT_EQ((*counts)[0], 2);
    EXPECT_EQ((*counts)[1], 6);
    for (int i = 0; i < FaultStation::kPhones; ++i) {
      const int id = FaultStation::kFirstId + i;
      const bool honest = faults[i].empty();
      EXPECT_EQ(Reported(fixture, UM_DOWNLOAD_PASS, id), honest) << "phone " << i;
      if (honest) {
        EXPECT_TRUE(station.StoredAll(i)) << "phone " << i;
      }
    }
    for (auto& phone : phones) phone->Wait(kPhoneExitMs);
  }
  EXPECT_EQ(OpenDescriptors(), fdsBefore);
  EXPECT_EQ(Threads(), threadsBefore);
}

// The lamps wired as both front ends wire them (after each handled report, under
// the window lock), to a controller that answers nothing until the test lets it:
// its first exchange lasts the whole run. Every phone still gets through, and then
// every lamp goes out, each position's in the order of its reports.
TEST(InProcessRun, ASlowIndicatorHoldsUpNoDevice) {
  FaultStation station;
  sim::SimSettings slow;
  slow.replyDelayMs = 600000;
  sim::SimController controller(slow);
  std::string err;
  ASSERT_TRUE(controller.Start(&err)) << err;
  std::size_t frames = 0;  // lamp thread only
  IndicatorLamps lamps(controller.SlavePath(), [&](std::uint32_t ms) {
    if (ms == CThreadMdlControl::kReplyWaitMs) {
      EXPECT_TRUE(controller.WaitAnswered(++frames, 600000));
    }
  });
  std::mutex lock;
  std::map<int, std::vector<std::string>> queued;  // guarded by lock: position -> lamps
  ManagerFixture fixture(8, [&](unsigned msg, const StatusReport& report, int slot) {
    if (!lamps.OnReport(msg, report, slot)) return;
    std::lock_guard<std::mutex> hold(lock);
    queued[slot + 1].push_back(msg == UM_DOWNLOAD_START  ? "ADST"
                               : msg == UM_DOWNLOAD_PASS ? "ADOK"
                                                         : "ADNG");
  });
  fixture.Call([&] {
    fixture.Manager().SetTimeout(FaultStation::kTimeoutMs * 30);
    fixture.Manager().SetPacketSize(4096);
  });
  const std::string port = std::to_string(fixture.Listen());
  Phones phones;
  for (int i = 0; i < FaultStation::kPhones; ++i) {
    phones.push_back(std::make_unique<ChildProcess>(station.PhoneArgv(i, port, {})));
  }
  ASSERT_TRUE(fixture.WaitForCount(UM_SLOT_STATE, FaultStation::kPhones, kConnectMs));

  const auto counts = RunToCompletion(fixture, FlashSettings(station));
  const std::uint64_t finishedDuringRun = lamps.Finished();
  controller.EndDelays();
  ASSERT_TRUE(counts) << "the run waited for the indicator";
  EXPECT_EQ((*counts)[0], FaultStation::kPhones);
  EXPECT_EQ(finishedDuringRun, 0u) << "the first exchange lasted the whole run";
  for (int i = 0; i < FaultStation::kPhones; ++i) {
    EXPECT_TRUE(station.StoredAll(i)) << "phone " << i;
  }

  ASSERT_TRUE(lamps.WaitIdle(kRunBoundMs));
  std::map<int, std::vector<std::string>> sent;
  const std::vector<std::string> lines = controller.Frames();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), sim::DescribeFrame(IndicatorProbeFrame()));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    sent[lines[i][2] - '0'].push_back(lines[i].substr(3, 4));
  }
  std::lock_guard<std::mutex> hold(lock);
  EXPECT_EQ(sent, queued);
  EXPECT_EQ(queued.size(), static_cast<std::size_t>(FaultStation::kPhones));
  for (auto& phone : phones) phone->Wait(kPhoneExitMs);
}

// A client socket of this test; closed with the object.
struct Peer {
  explicit Peer(int fd) : fd(fd) {}
  ~Peer() {
    if (fd >= 0) close(fd);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  // Sends bytes without blocking, as far as the connection takes them.
  void Push(const std::string& bytes) const {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    (void)n;
  }
  int fd;
};

std::string HugeSize() { return std::string("\xFF\xFF\xFF\x7F", 4); }

TEST(InProcessRun, HostilePeersDoNotStallOrGrowTheStationAndHonestPhonesAreServed) {
  FaultStation station;
  const int fdsBefore = OpenDescriptors();
  const int threadsBefore = Threads();
  const long rssBefore = ResidentKiB();
  {
    ManagerFixture fixture(8);
    fixture.Call([&] {
      fixture.Manager().SetTimeout(FaultStation::kTimeoutMs);
      fixture.Manager().SetPacketSize(4096);
    });
    const std::string port = std::to_string(fixture.Listen());
    constexpr int kHonest = 5;
    Phones phones;
    for (int i = 0; i < kHonest; ++i) {
      phones.push_back(std::make_unique<ChildProcess>(station.PhoneArgv(i, port, {})));
    }
    ASSERT_TRUE(fixture.WaitForCount(UM_SLOT_STATE, kHonest, kConnectMs));

    // Three peers take the other slots: one sends garbage while idle, one a valid
    // handshake answer and an acknowledgement with a huge value and then nothing,
    // one only connects.
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 3; ++i) {
      peers.push_back(std::make_unique<Peer>(fixture.Connect("127.0.0." + std::to_string(41 + i))));
    }
    ASSERT_TRUE(fixture.WaitForCount(UM_SLOT_STATE, 8, kConnectMs));
    peers[0]->Push(std::string(1 << 20, '\x5A'));
    peers[1]->Push("VEKA" + std::string("\x64\0\0\0", 4) + HugeSize());

    // The flood: far more connections than slots, a third sending garbage, a third
    // a huge size and then nothing.
    constexpr int kFlood = 300;
    for (int i = 0; i < kFlood; ++i) {
      auto peer = std::make_unique<Peer>(fixture.Connect("127.0.1." + std::to_string(1 + i % 250)));
      if (i % 3 == 1) peer->Push(std::string(4096, static_cast<char>(i)));
      if (i % 3 == 2) peer->Push(HugeSize());
      peers.push_back(std::move(peer));
    }
    // Still responsive: a call through the window comes back, and what the station
    // holds is bounded by the slots and the slotless limit, not by the flood.
    const auto asked = std::chrono::steady_clock::now();
    int slotless = -1;
    for (int tries = 0; tries < 100; ++tries) {
      fixture.Call([&] { slotless = fixture.Manager().SlotlessCount(); });
      if (slotless == CKivo3DlgImp::kMaxSlotlessConnections) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
    EXPECT_EQ(slotless, CKivo3DlgImp::kMaxSlotlessConnections);
    const int ownPeers = static_cast<int>(peers.size());
    const int stationFds = OpenDescriptors() - ownPeers - fdsBefore;
    EXPECT_LE(stationFds, 8 + CKivo3DlgImp::kMaxSlotlessConnections + 16) << "descriptors";
    EXPECT_LT(ResidentKiB() - rssBefore, 64 * 1024) << "resident memory grew";

    const auto counts = RunToCompletion(fixture, FlashSettings(station));
    ASSERT_TRUE(counts) << "the run outlasted its time-outs";
    EXPECT_EQ((*counts)[0], kHonest);
    EXPECT_EQ((*counts)[1], 3);
    for (int i = 0; i < kHonest; ++i) {
      EXPECT_TRUE(Reported(fixture, UM_DOWNLOAD_PASS, FaultStation::kFirstId + i)) << i;
      EXPECT_TRUE(station.StoredAll(i)) << "phone " << i;
    }
    for (auto& phone : phones) EXPECT_EQ(phone->Wait(kPhoneExitMs), 0);
    peers.clear();
  }
  EXPECT_EQ(OpenDescriptors(), fdsBefore);
  EXPECT_EQ(Threads(), threadsBefore);
}

}  // namespace
}  // namespace kivo::test
