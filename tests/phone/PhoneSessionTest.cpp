// The phone's side of the protocol, in-process on a loopback pair, with the test as
// the station: stored images without padding, the completion checks, SMD size
// requests, re-partitioning, and injected faults.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "session/Protocol.h"
#include "support/LoopbackPair.h"
#include "tools/netkivo3-phone/PhoneSession.h"

namespace kivo::phone {
namespace {

using namespace protocol;
using Bytes = std::vector<unsigned char>;
using Ack = std::pair<std::int32_t, std::int32_t>;

// The packet size the station sets in Open. Every data block is sent in packets of this size.
constexpr std::int32_t kPacket = 4096;

// Deterministic sample bytes, where a seed shifts the pattern.
Bytes Pattern(std::size_t n, unsigned seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i * 131 + seed) >> 3);
  return b;
}

// A phone running PhoneSession on its own thread; the test speaks for the station.
class PhoneRig {
 public:
  explicit PhoneRig(Options options = {}) : m_options(std::move(options)) {}
  ~PhoneRig() { End(); }

  // The table is public so that a test can fill it before Start. The session is built with a
  // reference to it.
  PhonePit pit;

  // Start prepares storage, starts the session thread, and then carries out the handshake: the
  // station writes KIVO and the phone must answer VEKA.
  void Start() {
    m_storage = std::make_unique<PhoneStorage>(m_options.store, m_options.outDir);
    std::string error;
    ASSERT_TRUE(m_storage->Prepare(&error)) << error;
    // dup gives the link its own descriptor, separate from the one the pair keeps as the device
    // end.
    m_link = std::make_unique<PhoneLink>(dup(m_pair.Device()));
    m_thread = std::thread([this] {
      PhoneSession session(*m_link, m_options, pit, *m_storage, m_summary);
      session.Run();
    });
    Write(Bytes{'K', 'I', 'V', 'O'});
    EXPECT_EQ(Read(4), (Bytes{'V', 'E', 'K', 'A'}));
  }

  // Opens the session with packet size kPacket and announces a total.
  void Open(std::uint32_t total = 0) {
    // Each INIT request is answered with 100. Opening with the words {3, 0, 0} must return
    // 0x30000.
    EXPECT_EQ(Ask(RQT_INIT, INIT_OPEN, {3, 0, 0}), Ack(100, 0x30000));
    EXPECT_EQ(Ask(RQT_INIT, INIT_PACKET_SIZE, {kPacket}), Ack(100, 0));
    EXPECT_EQ(Ask(RQT_INIT, INIT_TOTAL_SIZE, {static_cast<std::int32_t>(total), 0}), Ack(100, 0));
  }

  // Every request is a fixed kRequestSize packet, whatever the number of words.
  void Send(std::int32_t id, std::int32_t sub, std::vector<std::int32_t> words = {}) {
    unsigned char packet[kRequestSize];
    BuildRequest(packet, id, sub, words.data(), words.size());
    ASSERT_TRUE(test::WriteAll(Host(), packet, sizeof packet));
  }
  Ack Ask(std::int32_t id, std::int32_t sub, std::vector<std::int32_t> words = {}) {
    Send(id, sub, std::move(words));
    return ReadAck();
  }
  // Returns (0, 0) when fewer than 8 bytes arrive, for example after a hang-up, so any expected
  // ack then fails to match.
  Ack ReadAck() {
    Bytes a = Read(8);
    return a.size() == 8 ? Ack(GetLe32(a.data()), GetLe32(a.data() + 4)) : Ack(0, 0);
  }
  // Returns an empty vector when the exact count cannot be read, which is how a hang-up is
  // detected.
  Bytes Read(std::size_t n) {
    Bytes b(n);
    return test::ReadExact(Host(), b.data(), n) ? b : Bytes{};
  }
  void Write(const Bytes& b) { ASSERT_TRUE(test::WriteAll(Host(), b.data(), b.size())); }
  // True when nothing becomes readable within ms.
  bool Quiet(int ms) {
    pollfd p{Host(), POLLIN, 0};
    return poll(&p, 1, ms) == 0;
  }

  // 102/0, 102/2 with the rounded size, the packets (padding 0xEE), answers checked.
  void StreamBlock(const Bytes& data) {
    // The size is rounded up to whole packets: 10000 becomes 12288 (3 packets), and 1 << 20 stays
    // exactly 256 packets.
    const auto announced = static_cast<std::int32_t>((data.size() + kPacket - 1) / kPacket * kPacket);
    EXPECT_EQ(Ask(RQT_XMIT, XMIT_DOWNLOAD), Ack(102, 0));
    EXPECT_EQ(Ask(RQT_XMIT, XMIT_START, {announced}), Ack(102, 0));
    Bytes padded = data;
    padded.resize(static_cast<std::size_t>(announced), 0xEE);
    for (std::int32_t at = 0; at < announced; at += kPacket) {
      Write(Bytes(padded.begin() + at, padded.begin() + at + kPacket));
      // Each packet is acked with the running byte count of the block.
      EXPECT_EQ(ReadAck(), Ack(102, at + kPacket));
    }
  }

  // Shutting down the host end makes the session's reads end, so its thread returns. A second call
  // finds the thread already joined and returns the same summary.
  const Summary& End() {
    if (m_thread.joinable()) {
      shutdown(Host(), SHUT_RDWR);
      m_thread.join();
    }
    return m_summary;
  }

 private:
  int Host() const { return m_pair.Host(); }

  Options m_options;
  // The station side is bound to a fixed loopback source address.
  test::LoopbackPair m_pair{"127.0.0.23"};
  std::unique_ptr<PhoneStorage> m_storage;
  std::unique_ptr<PhoneLink> m_link;
  Summary m_summary;
  std::thread m_thread;
};

bool HasViolation(const Summary& s, const std::string& text) {
  for (const auto& v : s.violations) {
    if (v.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(PhoneSession, ImageBlocksAreStoredWithoutTheirPadding) {
  char pattern[] = "/tmp/netkivo3-phone-test-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  // A null shared_ptr with a custom deleter acts as a scope guard. The directory is removed when
  // the test leaves, even after a failed ASSERT.
  const std::shared_ptr<void> removeDir(nullptr, [&](void*) { std::filesystem::remove_all(dir); });
  Options options;
  options.store = StoreMode::kFiles;
  options.outDir = dir;
  PhoneRig phone(options);
  std::string error;
  ASSERT_TRUE(phone.pit.Add({"BOOT", "boot.img", 7, 5}, &error));  // 1 MiB blocks
  const auto nowNs = [] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  };
  const std::uint64_t beforeNs = nowNs();
  phone.Start();
  // 1 MiB + 10000 bytes, so the image needs two blocks: one full block and one of 10000 bytes.
  const Bytes image = Pattern((1 << 20) + 10000, 7);
  phone.Open(static_cast<std::uint32_t>(image.size()));

  phone.StreamBlock(Bytes(image.begin(), image.begin() + (1 << 20)));
  // In the completion words, the second word is the block's true length and the sixth marks the
  // last block (0 for inner, 1 for last). The fourth and fifth are the partition's device type and
  // id.
  EXPECT_EQ(phone.Ask(RQT_XMIT, XMIT_COMPLETE, {0, 1 << 20, 0, 7, 5, 0, 0, 0, 0}), Ack(102, 0));
  phone.StreamBlock(Bytes(image.begin() + (1 << 20), image.end()));
  EXPECT_EQ(phone.Ask(RQT_XMIT, XMIT_COMPLETE, {0, 10000, 0, 7, 5, 1, 0, 0, 0}), Ack(102, 0));
  EXPECT_EQ(phone.Ask(RQT_CLOSE, CLOSE_SESSION), Ack(103, 0));

  const Summary& s = phone.End();
  EXPECT_TRUE(s.violations.empty()) << s.violations.front();
  EXPECT_TRUE(s.closeSeen);
  // 256 packets for the first block, plus 3 for the 10000 bytes rounded up to 12288.
  EXPECT_EQ(s.packets, 256u + 3u);
  // The data phase is timed on the clock other processes read too.
  EXPECT_GE(s.blocksBeganNs, beforeNs);
  EXPECT_GE(s.blocksEndedNs, s.blocksBeganNs);
  EXPECT_LE(s.blocksEndedNs, nowNs());
  ASSERT_EQ(s.partitions.size(), 1u);
  EXPECT_EQ(s.partitions[0].name, "BOOT");
  EXPECT_EQ(s.partitions[0].fileName, "boot.img");
  // Two blocks are counted, and the stored size is the image's own length, not the padded 12288 +
  // 1 MiB.
  EXPECT_EQ(s.partitions[0].blocks, 2u);
  EXPECT_EQ(s.partitions[0].size, image.size());
  EXPECT_EQ(s.partitions[0].sha256, PhoneStorage::Sha256Hex(image.data(), image.size()));
  // The file is named after the partition.
  std::ifstream stored(dir + "/BOOT", std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(stored), {}), image);
}

// One block of each case; the phone's answer to the completion and what it noted.
TEST(PhoneSession, CompletionsAreCheckedAgainstTheBlockAndTheTable) {
  struct Case {
    const char* what;
    std::size_t streamed;
    std::vector<std::int32_t> words;
    Ack ack;
    const char* violation;  // null: none expected
    const char* stored;     // name of the stored partition, null: none
  };
  // "more than announced" claims 5000 bytes after 4096 were announced. "padding of a whole packet"
  // sends 8192 bytes but claims 100, which would leave a whole packet of padding. Both are refused
  // with -1/-6. The modem cases carry fewer words.
  const Case cases[] = {
      {"last block", 10000, {0, 10000, 0, 7, 5, 1, 0, 0, 0}, {102, 0}, nullptr, "BOOT"},
      {"more than announced", 4000, {0, 5000, 0, 7, 5, 1, 0, 0, 0}, {-1, -6}, "does not fit", nullptr},
      {"padding of a whole packet", 8192, {0, 100, 0, 7, 5, 1, 0, 0, 0}, {-1, -6}, "does not fit", nullptr},
      {"no such partition", 100, {0, 100, 0, 7, 99, 1, 0, 0, 0}, {-1, -4}, "no partition has id 99", nullptr},
      {"short inner block", 4096, {0, 4096, 0, 7, 5, 0, 0, 0, 0}, {102, 0}, "inner block", nullptr},
      {"ninth word", 100, {0, 100, 0, 7, 5, 1, 0, 0, 3}, {102, 0}, "ninth word", "BOOT"},
      {"wrong device type", 100, {0, 100, 0, 2, 5, 1, 0, 0, 0}, {102, 0}, "differ from partition", "BOOT"},
      {"modem image", 100, {1, 100, 0, 0, 1, 0, 5}, {102, 0}, nullptr, "BOOT"},
      {"modem SMD", 100, {1, 100, 1, 0, 1, 1}, {102, 0}, nullptr, "modem.smd"},
      {"modem through AP", 100, {0, 100, 0, 1, -1}, {102, 0}, nullptr, "modem_qsc6085.bin"},
      {"unknown first word", 100, {2, 100, 0, 7, 5, 1, 0, 0, 0}, {-1, -4}, "first word is 2", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhoneRig phone;
    std::string error;
    ASSERT_TRUE(phone.pit.Add({"BOOT", "boot.img", 7, 5}, &error));
    phone.Start();
    phone.Open();
    phone.StreamBlock(Pattern(c.streamed, 1));
    EXPECT_EQ(phone.Ask(RQT_XMIT, XMIT_COMPLETE, c.words), c.ack);
    const Summary& s = phone.End();
    if (c.violation) {
      EXPECT_TRUE(HasViolation(s, c.violation)) << (s.violations.empty() ? "" : s.violations[0]);
    } else {
      EXPECT_TRUE(s.violations.empty()) << s.violations.front();
    }
    // A partition counts as stored only when it is marked complete.
    const bool stored = !s.partitions.empty() && s.partitions[0].complete;
    EXPECT_EQ(stored, c.stored != nullptr);
    if (stored) {
      EXPECT_EQ(s.partitions[0].name, c.stored);
      // The stored size is the length stated in the completion's second word.
      EXPECT_EQ(s.partitions[0].size, static_cast<std::uint32_t>(c.words[1]));
    }
  }
}

TEST(PhoneSession, SmdStreamAsksForTheListedSizesThenTheRest) {
  Options options;
  // The phone asks for 1000 bytes first. The default-built second entry asks for the rest, here
  // 5000 - 1000 = 4000.
  options.smdRequests = {{SmdRequest{1000}, SmdRequest{}}};
  PhoneRig phone(options);
  phone.Start();
  const Bytes smd = Pattern(5000, 3);
  phone.Open(5000);
  EXPECT_EQ(phone.Ask(RQT_XMIT, XMIT_SMD_BEGIN), Ack(102, 0));
  // No ack is read here. The phone answers XMIT_START with 4-byte size requests instead.
  phone.Send(RQT_XMIT, XMIT_START);
  std::size_t at = 0;
  for (std::int32_t want : {1000, 4000}) {
    EXPECT_EQ(GetLe32(phone.Read(4).data()), want);
    phone.Write(Bytes(smd.begin() + static_cast<std::ptrdiff_t>(at), smd.begin() + static_cast<std::ptrdiff_t>(at) + want));
    at += static_cast<std::size_t>(want);
  }
  // -1 ends the requests once the announced total has been sent.
  EXPECT_EQ(GetLe32(phone.Read(4).data()), -1);
  EXPECT_EQ(phone.Ask(RQT_XMIT, XMIT_COMPLETE), Ack(102, 0));
  const Summary& s = phone.End();
  ASSERT_EQ(s.partitions.size(), 1u);
  EXPECT_EQ(s.partitions[0].name, "smd");
  EXPECT_EQ(s.blocksBeganNs, 0u);  // a stream the phone asks for is no block transfer
  EXPECT_EQ(s.partitions[0].sha256, PhoneStorage::Sha256Hex(smd.data(), smd.size()));
  EXPECT_TRUE(s.violations.empty());
}

TEST(PhoneSession, ARepartitionReplacesTheTableThatIsReadBack) {
  PhonePit incoming;
  std::string error;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(incoming.Add({"P" + std::to_string(i), "p.img", 2, std::nullopt}, &error));
  }
  const Bytes& table = incoming.Bytes();
  // 28 + 5 × 132 = 688 bytes. It is read back as 500 bytes, then the remaining 188.
  const auto size = static_cast<std::int32_t>(table.size());  // 688: two pieces

  PhoneRig phone;
  ASSERT_TRUE(phone.pit.Add({"OLD", "old.img", 2, std::nullopt}, &error));
  phone.Start();
  phone.Open();
  EXPECT_EQ(phone.Ask(RQT_PIT, PIT_SET_BEGIN), Ack(101, 0));
  // The first upload announces and sends one byte more than the size that PIT_END then states, so
  // the end is refused with -1/-6 and the table is left alone.
  EXPECT_EQ(phone.Ask(RQT_PIT, PIT_BLOCK, {size + 1}), Ack(101, size + 1));
  Bytes wrong = table;
  wrong.push_back(0);
  phone.Write(wrong);
  EXPECT_EQ(phone.ReadAck(), Ack(101, size + 1));
  EXPECT_EQ(phone.Ask(RQT_PIT, PIT_END, {size}), Ack(-1, -6)) << "the size does not match";

  EXPECT_EQ(phone.Ask(RQT_PIT, PIT_SET_BEGIN), Ack(101, 0));
  EXPECT_EQ(phone.Ask(RQT_PIT, PIT_BLOCK, {size}), Ack(101, size));
  phone.Write(table);
  EXPECT_EQ(phone.ReadAck(), Ack(101, size));
  EXPECT_EQ(phone.Ask(RQT_PIT, PIT_END, {size}), Ack(101, 0));

  EXPECT_EQ(phone.Ask(RQT_PIT, PIT_GET_SIZE), Ack(101, size));
  // The block word selects the piece: 0 for the first 500 bytes, 1 for the rest.
  phone.Send(RQT_PIT, PIT_BLOCK, {0});
  Bytes back = phone.Read(500);
  phone.Send(RQT_PIT, PIT_BLOCK, {1});
  Bytes rest = phone.Read(static_cast<std::size_t>(size) - 500);
  back.insert(back.end(), rest.begin(), rest.end());
  EXPECT_EQ(back, table);
  EXPECT_EQ(phone.Ask(RQT_PIT, PIT_END), Ack(101, 0));
  EXPECT_TRUE(phone.Quiet(50)) << "no byte beyond the table";

  const Summary& s = phone.End();
  EXPECT_TRUE(s.tableReplaced);
  EXPECT_EQ(s.table.entries, 5);
  EXPECT_EQ(s.violations.size(), 1u);
}

TEST(PhoneSession, InjectedFaultsTakeEffectWhereAsked) {
  {
    SCOPED_TRACE("rejecting the second erase");
    Options options;
    // The rule is: match INIT_ERASE on its second occurrence, then answer -1/-5. The first erase
    // is answered normally.
    options.ackRules.push_back({{RQT_INIT, INIT_ERASE, 2}, -1, -5});
    PhoneRig phone(options);
    phone.Start();
    phone.Open();
    EXPECT_EQ(phone.Ask(RQT_INIT, INIT_ERASE), Ack(100, 0));
    EXPECT_EQ(phone.Ask(RQT_INIT, INIT_ERASE), Ack(-1, -5));
    // The summary's request log marks the rejected request as an ack fault.
    EXPECT_EQ(phone.End().requests.back().fault, "ack");
  }
  {
    SCOPED_TRACE("dropping at the packet size");
    Options options;
    // Occurrence 0 fires here on the first packet-size request. The phone closes the link instead
    // of answering.
    options.triggers.push_back({Trigger::Action::kDrop, Trigger::When::kAtRequest, 0,
                                {RQT_INIT, INIT_PACKET_SIZE, 0}});
    PhoneRig phone(options);
    phone.Start();
    EXPECT_EQ(phone.Ask(RQT_INIT, INIT_OPEN, {3, 0, 0}), Ack(100, 0x30000));
    phone.Send(RQT_INIT, INIT_PACKET_SIZE, {kPacket});
    // Read comes back empty because the phone closed its end.
    EXPECT_TRUE(phone.Read(8).empty()) << "the phone hung up";
    EXPECT_EQ(phone.End().end, "dropped-by-phone");
  }
  {
    SCOPED_TRACE("stalling after two packets");
    Options options;
    // Silence starts after two data packets: those two are acked, and nothing after them is.
    options.triggers.push_back({Trigger::Action::kSilence, Trigger::When::kAfterPackets, 2, {}});
    PhoneRig phone(options);
    phone.Start();
    phone.Open();
    EXPECT_EQ(phone.Ask(RQT_XMIT, XMIT_DOWNLOAD), Ack(102, 0));
    // The block is announced as three packets, so the third packet is still expected when the
    // phone goes silent.
    EXPECT_EQ(phone.Ask(RQT_XMIT, XMIT_START, {3 * kPacket}), Ack(102, 0));
    const Bytes packet = Pattern(kPacket, 9);
    for (int i = 1; i <= 2; ++i) {
      phone.Write(packet);
      EXPECT_EQ(phone.ReadAck(), Ack(102, i * kPacket));
    }
    phone.Write(packet);
    EXPECT_TRUE(phone.Quiet(200)) << "the third packet is not answered";
    const Summary& s = phone.End();
    // The host's shutdown in End ends the silent session, so the session is recorded as ended by
    // the host.
    EXPECT_EQ(s.end, "silent-then-host-closed");
    EXPECT_FALSE(s.closeSeen);
    ASSERT_EQ(s.partitions.size(), 1u);
    // The partition is recorded but not complete, because its block never finished.
    EXPECT_FALSE(s.partitions[0].complete);
  }
}

}  // namespace
}  // namespace kivo::phone
