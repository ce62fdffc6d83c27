// The simulated phone's side of the partition table exchange, the block transfer
// (announce, packets each answered with 8 bytes, completion) and the SMD stream in
// which the phone asks for the bytes it wants.
#include <algorithm>
#include <chrono>

#include "session/Protocol.h"
#include "tools/netkivo3-phone/PhoneSession.h"

namespace kivo::phone {

using namespace protocol;

namespace {

// 100 << 20 is 104,857,600 bytes, the block limit of the cp-image, smd-phone and modem-via-ap
// forms.
constexpr std::uint32_t kCpBlockLimit = 100u << 20;     // modem images go in 100 MiB blocks
constexpr std::size_t kChunkBytes = 1 << 20;            // streamed data is read in these
// Caps each "rest" request at 1 GiB so the size always fits the signed 32-bit word sent on the
// wire.
constexpr std::int64_t kLargestSmdRequest = 1LL << 30;  // "rest" is asked for in pieces
// In an SMD request list this value stops the list early. It is also the word sent to end every
// stream.
constexpr std::int32_t kSmdEnd = -1;
// The partition table is read back in pieces of this many bytes.
constexpr std::int32_t kPitPiece = 500;
// Device error codes of a refused completion.
constexpr std::int32_t kErrorWrite = -4;
constexpr std::int32_t kErrorSize = -6;

bool IsFlag(std::int32_t w) { return w == 0 || w == 1; }

std::uint64_t MonotonicNs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// The granularity of announced sizes: the largest power of two not above the
// packet size.
std::uint32_t AnnounceGrain(std::uint32_t packetSize) {
  // For a packet size of 1000 the grain is 512, and for 1024 it is 1024. For 0 the loop never runs
  // and the grain is 1.
  std::uint32_t grain = 1;
  while (grain <= packetSize / 2) grain *= 2;
  return grain;
}

}  // namespace

// Returns false once the connection has ended, as Finish reports it. kNone means nothing follows
// the answer.
bool PhoneSession::RunFollowUp(FollowUp follow) {
  switch (follow) {
    case FollowUp::kTable: return ReceiveTable();
    case FollowUp::kBlock: return ReceiveBlock();
    case FollowUp::kSmdStream: return StreamSmd();
    case FollowUp::kNone: break;
  }
  return true;
}

// Snapshots the table that m_pit holds right now: its byte size, row count and digest.
void PhoneSession::RecordTable(std::string source) {
  m_summary.table.source = std::move(source);
  m_summary.table.size = m_pit.Bytes().size();
  m_summary.table.entries = static_cast<std::int32_t>(m_pit.Rows().size());
  m_summary.table.sha256 = PhoneStorage::Sha256Hex(m_pit.Bytes().data(), m_pit.Bytes().size());
}

// With hold, the bytes land in m_held, sized to n, and are not stored yet. Otherwise they pass
// through m_chunk in pieces of at most 1 MiB and are appended to storage. A storage failure does
// not stop the receive; it sets m_storageFailed so the completion is refused later. Bytes from a
// receive that then fails are still counted and stored.
bool PhoneSession::ReceiveData(std::uint64_t n, bool hold) {
  if (hold) m_held.resize(n);
  std::uint64_t done = 0;
  while (done < n) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, kChunkBytes));
    // m_chunk only ever grows, so it is reused across packets.
    if (!hold && m_chunk.size() < want) m_chunk.resize(want);
    unsigned char* into = hold ? m_held.data() + done : m_chunk.data();
    std::size_t got = 0;
    const LinkStatus s = m_link.Receive(into, want, true, &got);
    m_summary.dataBytes += got;
    if (!hold && got > 0 && !m_storage.Append(into, got)) m_storageFailed = true;
    if (s != LinkStatus::kOk) {
      if (s == LinkStatus::kDropped) {
        m_summary.faults.push_back("dropped the connection after " +
                                   std::to_string(m_summary.dataBytes) + " data bytes");
      }
      return Finish(s);
    }
    done += got;
  }
  return true;
}

// ---- Partition table ----

void PhoneSession::OnPitSetBegin(const Request&, Reply&) {
  // Clears whatever a previous, unfinished table upload left behind.
  m_phase = Phase::kPitSet;
  m_incomingTable.clear();
  m_incomingTableSize = 0;
}

void PhoneSession::OnPitSetSize(const Request& r, Reply& reply) {
  const std::int32_t size = r.words[0];
  // A size outside the range is rejected with kErrorSize and no follow-up, so no table bytes are
  // read.
  if (size < static_cast<std::int32_t>(PhonePit::kHeaderSize) ||
      size > static_cast<std::int32_t>(PhonePit::kMaxBytes)) {
    Violation("101/2: a partition table of " + std::to_string(size) + " bytes");
    reply.id = kAckRejected;
    reply.value = kErrorSize;
    return;
  }
  m_incomingTableSize = static_cast<std::uint32_t>(size);
  // Echoes the size. ReceiveTable then reads exactly that many bytes after this acknowledgement.
  reply.value = size;
  reply.follow = FollowUp::kTable;
}

bool PhoneSession::ReceiveTable() {
  m_incomingTable.resize(m_incomingTableSize);
  std::size_t got = 0;
  // The whole table is taken in a single receive and then acknowledged with RQT_PIT and its size.
  const LinkStatus s = m_link.Receive(m_incomingTable.data(), m_incomingTable.size(), true, &got);
  m_summary.dataBytes += got;
  if (s != LinkStatus::kOk) {
    // Clearing on failure means a later 101/3 sees no table and refuses it.
    m_incomingTable.clear();
    if (s == LinkStatus::kDropped) m_summary.faults.push_back("dropped the connection inside the table");
    return Finish(s);
  }
  const LinkStatus a = m_link.SendAck(RQT_PIT, static_cast<std::int32_t>(m_incomingTableSize));
  // On a send failure this returns Finish's result.
  return a == LinkStatus::kOk || Finish(a);
}

void PhoneSession::OnPitSetEnd(const Request& r, Reply& reply) {
  m_phase = Phase::kIdle;
  std::string error;
  // The table is accepted only when 101/3 names exactly the byte count received. An empty buffer
  // means no table arrived.
  if (m_incomingTable.empty() || static_cast<std::uint32_t>(r.words[0]) != m_incomingTable.size()) {
    error = "101/3 names " + std::to_string(r.words[0]) + " bytes, the table had " +
            std::to_string(m_incomingTable.size());
  } else if (!m_pit.Load(m_incomingTable, &error)) {
    error = "101/3: " + error;
  }
  m_incomingTable.clear();
  if (!error.empty()) {
    Violation(error);
    reply.id = kAckRejected;
    reply.value = kErrorSize;
    return;
  }
  // Only a table that Load accepted marks the table replaced and records it with source "host".
  m_summary.tableReplaced = true;
  RecordTable("host");
}

void PhoneSession::OnPitGetSize(const Request&, Reply& reply) {
  m_phase = Phase::kPitGet;
  reply.value = static_cast<std::int32_t>(m_pit.Bytes().size());
  // Injected fault: the reported size is replaced, and 101/2 pieces follow the same false size.
  if (m_options.pitSizeLie) {
    reply.value = *m_options.pitSizeLie;
    m_summary.faults.push_back("answered 101/1 with the size " + std::to_string(reply.value));
  }
}

void PhoneSession::OnPitGetBlock(const Request& r, Reply& reply) {
  const std::int64_t size = m_options.pitSizeLie ? *m_options.pitSizeLie
                                                 : static_cast<std::int64_t>(m_pit.Bytes().size());
  // Computed in 64 bits so a large piece index times 500 cannot overflow. For a 1200-byte table,
  // piece 2 starts at 1000 and is 200 bytes long.
  const std::int64_t start = static_cast<std::int64_t>(r.words[0]) * kPitPiece;
  if (r.words[0] < 0 || start >= size) {
    Violation("101/2: piece " + std::to_string(r.words[0]) + " outside a table of " +
              std::to_string(size) + " bytes");
    // A piece outside the table gets no answer at all, not a rejection.
    reply.kind = Reply::Kind::kNone;
    return;
  }
  // The piece as long as the announced size says; bytes past the real table are 0.
  reply.raw.assign(static_cast<std::size_t>(std::min<std::int64_t>(kPitPiece, size - start)), 0);
  const auto& bytes = m_pit.Bytes();
  if (static_cast<std::uint64_t>(start) < bytes.size()) {
    const std::size_t n = std::min(reply.raw.size(), bytes.size() - static_cast<std::size_t>(start));
    std::copy_n(bytes.begin() + start, n, reply.raw.begin());
  }
}

void PhoneSession::OnPitGetEnd(const Request&, Reply&) { m_phase = Phase::kIdle; }

// ---- Blocks ----

void PhoneSession::OnXmitDownload(const Request&, Reply&) {
  // Opening a new block drops the held last packet of a block that was never completed.
  if (m_phase == Phase::kXmitBlock) Violation("102/0: the previous block was never completed");
  m_held.clear();
  m_phase = Phase::kXmit;
}

void PhoneSession::OnXmitStart(const Request& r, Reply& reply) {
  const std::int32_t announced = r.words[0];
  if (announced <= 0) {
    Violation("102/2: announced size " + std::to_string(announced));
    reply.id = kAckRejected;
    reply.value = kErrorSize;
    return;
  }
  m_announced = static_cast<std::uint32_t>(announced);
  // A size that is not a whole number of packets is only a violation. The block is still received,
  // with a shorter last packet.
  if (m_announced % m_packetSize != 0) {
    Violation("102/2: " + std::to_string(m_announced) + " bytes are not whole packets of " +
              std::to_string(m_packetSize));
  }
  reply.follow = FollowUp::kBlock;
}

// Receives packets of at most the packet size, acknowledging each with the running byte count. For
// 2500 bytes announced with 1024-byte packets, the packets are 1024, 1024 and 452 bytes,
// acknowledged 1024, 2048 and 2500, and the last 452 are held. A packet-count trigger returns
// Fire's result mid-block, without moving to kXmitBlock.
bool PhoneSession::ReceiveBlock() {
  if (m_summary.blocksBeganNs == 0) m_summary.blocksBeganNs = MonotonicNs();
  std::uint64_t left = m_announced;
  std::uint32_t inBlock = 0;
  while (left > 0) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, m_packetSize));
    // The last packet waits for the completion, which tells how much of it is padding.
    if (!ReceiveData(n, n == left)) return false;
    left -= n;
    inBlock += n;
    ++m_summary.packets;
    const LinkStatus s = m_link.SendAck(RQT_XMIT, static_cast<std::int32_t>(inBlock));
    if (s != LinkStatus::kOk) return Finish(s);
    if (const Trigger* t = MatchingTrigger(Trigger::When::kAfterPackets, m_summary.packets, nullptr)) {
      return Fire(*t, "after packet " + std::to_string(m_summary.packets));
    }
  }
  m_summary.blocksEndedNs = MonotonicNs();
  m_phase = Phase::kXmitBlock;
  return true;
}

// The form is chosen from word 0, then word 5 or word 4. words is how many data words the form
// uses, and every later word must be 0. The image form uses all nine words and returns early; its
// limit comes later from the table.
PhoneSession::Completion PhoneSession::ClassifyCompletion(const Request& r) {
  const std::int32_t* w = r.words;
  Completion c;
  if (w[0] == 1 && w[5] == 1) {
    c = {"smd-phone", 6, std::nullopt, kCpBlockLimit, w[4] == 1};
  } else if (w[0] == 1) {
    c = {"cp-image", 7, w[6], kCpBlockLimit, w[4] == 1};
  } else if (w[0] == 0 && w[4] == -1) {
    // No last-block flag in this form: a block shorter than the limit ends the image.
    c = {"modem-via-ap", 5, std::nullopt, kCpBlockLimit,
         static_cast<std::uint32_t>(w[1]) < kCpBlockLimit};
  } else if (w[0] == 0) {
    c = {"image", 9, w[4], 0, w[5] == 1};
    if (!IsFlag(w[5])) Violation("102/3: last-block word is " + std::to_string(w[5]));
    if (!IsFlag(w[6]) || !IsFlag(w[7])) Violation("102/3: EFS/boot words are not 0 or 1");
    if (w[8] != 0) Violation("102/3: ninth word is " + std::to_string(w[8]));
    return c;
  } else {
    Violation("102/3: first word is " + std::to_string(w[0]));
    return {"unknown", 9, std::nullopt, 0, false};
  }
  if (!IsFlag(w[2]) || !IsFlag(w[3])) Violation("102/3: EFS/boot words are not 0 or 1");
  if (c.form != "modem-via-ap" && !IsFlag(w[4])) {
    Violation("102/3: last-block word is " + std::to_string(w[4]));
  }
  for (std::size_t i = c.words; i < kRequestMaxDataWords; ++i) {
    if (w[i] != 0) Violation("102/3 (" + c.form + "): word " + std::to_string(i) + " is not 0");
  }
  return c;
}

// The order of checks matters. An unknown form, or an image whose storage already failed, is
// refused with kErrorWrite. A block that does not fit the announcement is refused with kErrorSize,
// and an unknown partition id with kErrorWrite. Type and unit mismatches are only violations and
// still return 0.
std::int32_t PhoneSession::CheckCompletion(const Request& r, Completion& c, std::uint32_t blockBytes) {
  if (c.form == "unknown" || m_storageFailed) return kErrorWrite;
  // The padding must lie within the last, held packet and stay below the grain. With 1024-byte
  // packets and 3072 bytes announced, a 2500-byte block has 572 bytes of padding and passes. A
  // 2000-byte block has 1072 and is refused.
  const std::uint32_t padding = m_announced - std::min(m_announced, blockBytes);
  if (blockBytes == 0 || blockBytes > m_announced || padding >= AnnounceGrain(m_packetSize) ||
      padding >= m_held.size()) {
    Violation("102/3: a block of " + std::to_string(blockBytes) + " bytes does not fit the " +
              std::to_string(m_announced) + " bytes announced");
    return kErrorSize;
  }
  if (c.partitionId) {
    const PitRow* row = m_pit.FindById(*c.partitionId);
    if (!row) {
      Violation("102/3: no partition has id " + std::to_string(*c.partitionId));
      return kErrorWrite;
    }
    if (c.form == "image") {
      if (r.words[2] != row->binaryType || r.words[3] != row->deviceType) {
        Violation("102/3: binary/device type " + std::to_string(r.words[2]) + "/" +
                  std::to_string(r.words[3]) + " differ from partition " + row->partitionName);
      }
      // c is a reference, so the unit from the table becomes the limit that the check below uses.
      c.limit = BlockLimitOf(*row);
      if (c.limit == 0) {
        Violation("102/3: partition " + row->partitionName + " has no transfer unit");
      }
    }
  }
  // Inner blocks must equal the unit exactly; the last block may be shorter but not longer.
  if (c.limit != 0 && (c.last ? blockBytes > c.limit : blockBytes != c.limit)) {
    Violation("102/3: " + std::string(c.last ? "last" : "inner") + " block of " +
              std::to_string(blockBytes) + " bytes with a unit of " + std::to_string(c.limit));
  }
  return 0;
}

void PhoneSession::OnXmitComplete(const Request& r, Reply& reply) {
  Completion c = ClassifyCompletion(r);
  reply.dataWords = c.words;
  m_phase = Phase::kIdle;
  const auto blockBytes = static_cast<std::uint32_t>(r.words[1]);
  // A refused completion drops the held packet and leaves any open image unchanged.
  if (const std::int32_t code = CheckCompletion(r, c, blockBytes)) {
    reply.id = kAckRejected;
    reply.value = code;
    m_held.clear();
    return;
  }
  // Strips the padding from the held packet. With 1024 held, 3072 announced and a 2500-byte block,
  // 452 bytes are appended.
  const std::size_t realInHeld = m_held.size() - (m_announced - blockBytes);
  if (!m_storage.Append(m_held.data(), realInHeld)) m_storageFailed = true;
  m_held.clear();
  m_imageBytes += blockBytes;

  // A block of another form or partition than the open image is only a violation. Its block count
  // still continues the open image's.
  if (m_image && (m_image->form != c.form || m_image->partitionId != c.partitionId)) {
    Violation("102/3: a " + c.form + " block came before the " + m_image->form +
              " image in progress was finished");
  }
  const std::uint32_t blocks = (m_image ? m_image->blocks : 0) + 1;
  if (!c.last) {
    m_image = OpenImage{c.form, c.partitionId, blocks};
    return;
  }
  const PitRow* row = c.partitionId ? m_pit.FindById(*c.partitionId) : nullptr;
  // These are the default names when no table row matches, as with smd-phone or a cp-image id
  // missing from the table.
  std::string name = c.form == "smd-phone" ? "modem.smd" : "modem_qsc6085.bin";
  // A row with an empty name is named from its id, for example "partition-7".
  if (row) name = row->partitionName.empty() ? "partition-" + std::to_string(row->partitionId)
                                             : row->partitionName;
  CommitImage(name, c.form, c.partitionId, row ? row->fileName : "", blocks);
  // A storage failure from any block of this image, or from the commit itself, turns the last
  // completion into a write error.
  if (m_storageFailed) {
    reply.id = kAckRejected;
    reply.value = kErrorWrite;
  }
}

// Commit ends the storage's open image even when nothing was appended, so an empty image still
// gets a record. A failed image is kept but marked incomplete, and its storage error is copied
// into the summary.
void PhoneSession::CommitImage(const std::string& name, const std::string& form,
                               std::optional<std::int32_t> partitionId, const std::string& fileName,
                               std::uint32_t blocks) {
  PartitionRecord record;
  record.name = name;
  record.form = form;
  record.partitionId = partitionId;
  record.fileName = fileName;
  record.blocks = blocks;
  if (!m_storage.Commit(name, &record.size, &record.sha256)) m_storageFailed = true;
  if (m_storageFailed) {
    record.complete = false;
    m_summary.storageError = m_storage.Error();
  }
  m_summary.partitions.push_back(record);
  m_image.reset();
}

void PhoneSession::AbandonOpenImage() {
  // Acts when either the session or the storage has an image open. Streamed SMD bytes open one in
  // storage alone. The table names the record when the partition id is known; otherwise it is
  // "(unfinished)".
  if (!m_image && !m_storage.HasOpenImage()) return;
  PartitionRecord record;
  record.name = "(unfinished)";
  record.form = m_image ? m_image->form : "unknown";
  record.partitionId = m_image ? m_image->partitionId : std::nullopt;
  if (const PitRow* row = record.partitionId ? m_pit.FindById(*record.partitionId) : nullptr) {
    record.name = row->partitionName;
    record.fileName = row->fileName;
  }
  record.blocks = m_image ? m_image->blocks : 0;
  record.complete = false;
  m_storage.Abandon(&record.size, &record.sha256);
  m_summary.partitions.push_back(record);
  m_image.reset();
}

// ---- SMD ----

void PhoneSession::OnSmdBegin(const Request&, Reply&) {
  // An unfinished image is only reported as a violation; it stays open.
  if (m_image) Violation("102/4: the " + m_image->form + " image in progress was never finished");
  m_phase = Phase::kSmd;
}

void PhoneSession::OnSmdStart(const Request&, Reply& reply) {
  // The station waits here with no answer, because the phone's size words come next.
  reply.kind = Reply::Kind::kNone;  // the phone speaks next, with its size requests
  reply.follow = FollowUp::kSmdStream;
}

bool PhoneSession::StreamSmd() {
  // Transfers beyond those configured in the options ask for the rest of the announced total.
  static const std::vector<SmdRequest> kAskForTheRest = {SmdRequest{}};
  const auto& list = m_smdTransfers < m_options.smdRequests.size()
                         ? m_options.smdRequests[m_smdTransfers]
                         : kAskForTheRest;
  ++m_smdTransfers;
  m_smdRequests = 0;
  // The phase moves on before streaming, so the SMD completion can follow the end word.
  m_phase = Phase::kSmdDone;
  std::uint64_t streamed = 0;
  // Sends a 4-byte little-endian size, then receives that many bytes into storage. A size of 0 or
  // less counts as a request, but no data is read for it.
  auto ask = [&](std::int32_t size) {
    unsigned char word[4];
    PutLe32(word, size);
    const LinkStatus s = m_link.Send(word, sizeof word);
    if (s != LinkStatus::kOk) return Finish(s);
    ++m_smdRequests;
    if (size <= 0) return true;
    streamed += static_cast<std::uint32_t>(size);
    return ReceiveData(static_cast<std::uint32_t>(size), false);
  };
  for (const SmdRequest& item : list) {
    if (item.size == kSmdEnd) break;
    if (item.size == SmdRequest::kRest) {
      const std::uint64_t total = m_summary.totalBytes.value_or(0);
      // The rest is the total from 100/2 minus the image bytes already received and those streamed
      // so far. With no total it is 0 and nothing is asked. For 2 GiB left, the phone asks for 1
      // GiB twice.
      std::uint64_t rest = total > m_imageBytes + streamed ? total - m_imageBytes - streamed : 0;
      while (rest > 0) {
        const auto n = static_cast<std::int32_t>(std::min<std::uint64_t>(rest, kLargestSmdRequest));
        if (!ask(n)) return false;
        rest -= static_cast<std::uint64_t>(n);
      }
      continue;
    }
    if (!ask(static_cast<std::int32_t>(item.size))) return false;
    // After a negative size the end word is never sent and the phase goes back to idle.
    if (item.size < 0) {
      // A size the station cannot serve: it gives up, and the phone waits for that.
      m_summary.faults.push_back("asked for " + std::to_string(item.size) + " SMD bytes");
      m_phase = Phase::kIdle;
      return true;
    }
  }
  // Streamed bytes count towards later "rest" requests, both in this run and in later transfers.
  m_imageBytes += streamed;
  unsigned char end[4];
  PutLe32(end, kSmdEnd);
  const LinkStatus s = m_link.Send(end, sizeof end);
  return s == LinkStatus::kOk || Finish(s);
}

void PhoneSession::OnSmdComplete(const Request&, Reply& reply) {
  m_phase = Phase::kIdle;
  // The SMD record's block count is the number of size requests the phone sent in this transfer.
  CommitImage("smd", "smd", std::nullopt, "", m_smdRequests);
  if (m_storageFailed) {
    reply.id = kAckRejected;
    reply.value = kErrorWrite;
  }
}

}  // namespace kivo::phone
