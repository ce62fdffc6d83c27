// The request loop of the simulated phone: handshake, dispatch by the handler
// table, injected faults, and the checks of what the station sends.
#include "tools/netkivo3-phone/PhoneSession.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "session/Protocol.h"

namespace kivo::phone {

using namespace protocol;

namespace {

// Formats the id/sub pair the way faults and violations name requests, e.g. 100/5.
std::string RequestName(std::int32_t id, std::int32_t sub) {
  return std::to_string(id) + "/" + std::to_string(sub);
}

// 64 MiB; OnPacketSize refuses larger sizes with a rejected ack.
constexpr std::int32_t kMaxPacketSize = 64 << 20;

// occurrence comes from m_seen, which ServeOneRequest bumps before any matching, so the first
// arrival is 1; a match with occurrence 0 accepts every arrival, one with 2 only the second.
bool Matches(const RequestMatch& m, std::int32_t id, std::int32_t sub, std::uint32_t occurrence) {
  return m.id == id && m.sub == sub && (m.occurrence == 0 || m.occurrence == occurrence);
}

}  // namespace

// Layout: magic word, entry count, the entry table, then NUL-terminated texts; each entry holds
// the info id, its text offset and the text length with its NUL. With the defaults only, the texts
// take 9 + 13 = 22 bytes, the model at offset tableSize and the serial at tableSize + 9.
std::vector<unsigned char> BuildInfoBlock(const Options& options) {
  std::vector<std::pair<std::int32_t, std::string>> entries = {{INFO_MODEL, options.model},
                                                               {INFO_SERIAL, options.serial}};
  entries.insert(entries.end(), options.extraInfo.begin(), options.extraInfo.end());
  // Texts follow the entry table; offsets count from the start of that table.
  std::size_t textsSize = 0;
  for (const auto& e : entries) textsSize += e.second.size() + 1;
  const std::size_t tableSize = kInfoEntrySize * entries.size();
  const std::size_t used = kInfoHeaderSize + tableSize + textsSize;
  // Rounded up to whole pieces; the vector is zero-filled, which supplies every text's NUL and the
  // padding.
  std::vector<unsigned char> block((used + kInfoPieceSize - 1) / kInfoPieceSize * kInfoPieceSize);
  PutLe32(block.data(), static_cast<std::int32_t>(options.infoMagic));
  PutLe32(block.data() + 4, static_cast<std::int32_t>(entries.size()));
  std::size_t textOffset = tableSize;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    unsigned char* entry = block.data() + kInfoHeaderSize + kInfoEntrySize * i;
    const std::string& text = entries[i].second;
    PutLe32(entry, entries[i].first);
    PutLe32(entry + 4, static_cast<std::int32_t>(textOffset));
    PutLe32(entry + 8, static_cast<std::int32_t>(text.size() + 1));
    std::memcpy(block.data() + kInfoHeaderSize + textOffset, text.data(), text.size());
    textOffset += text.size() + 1;
  }
  return block;
}

// Phase-bound entries come before the general ones so that they win.
const PhoneSession::Handler PhoneSession::kHandlers[] = {
    {RQT_PIT, PIT_BLOCK, Phase::kPitSet, "PIT_SET_SIZE", 1, true, &PhoneSession::OnPitSetSize},
    {RQT_PIT, PIT_END, Phase::kPitSet, "PIT_SET_END", 1, true, &PhoneSession::OnPitSetEnd},
    {RQT_PIT, PIT_BLOCK, Phase::kPitGet, "PIT_GET_BLOCK", 1, false, &PhoneSession::OnPitGetBlock},
    {RQT_PIT, PIT_END, Phase::kPitGet, "PIT_GET_END", 0, true, &PhoneSession::OnPitGetEnd},
    {RQT_XMIT, XMIT_START, Phase::kXmit, "XMIT_START", 1, true, &PhoneSession::OnXmitStart},
    {RQT_XMIT, XMIT_COMPLETE, Phase::kXmitBlock, "XMIT_COMPLETE", 9, true,
     &PhoneSession::OnXmitComplete},
    {RQT_XMIT, XMIT_START, Phase::kSmd, "XMIT_SMD_START", 0, false, &PhoneSession::OnSmdStart},
    {RQT_XMIT, XMIT_COMPLETE, Phase::kSmdDone, "XMIT_SMD_COMPLETE", 0, true,
     &PhoneSession::OnSmdComplete},
    {RQT_PIT, PIT_SET_BEGIN, Phase::kAny, "PIT_SET_BEGIN", 0, true, &PhoneSession::OnPitSetBegin},
    {RQT_PIT, PIT_GET_SIZE, Phase::kAny, "PIT_GET_SIZE", 0, true, &PhoneSession::OnPitGetSize},
    {RQT_XMIT, XMIT_DOWNLOAD, Phase::kAny, "XMIT_DOWNLOAD", 0, true, &PhoneSession::OnXmitDownload},
    {RQT_XMIT, XMIT_SMD_BEGIN, Phase::kAny, "XMIT_SMD_BEGIN", 0, true, &PhoneSession::OnSmdBegin},
    {RQT_INIT, INIT_OPEN, Phase::kAny, "INIT_OPEN", 3, true, &PhoneSession::OnInitOpen},
    {RQT_INIT, INIT_PACKET_SIZE, Phase::kAny, "INIT_PACKET_SIZE", 1, true,
     &PhoneSession::OnPacketSize},
    {RQT_INIT, INIT_TOTAL_SIZE, Phase::kAny, "INIT_TOTAL_SIZE", 2, true, &PhoneSession::OnTotalSize},
    {RQT_INIT, INIT_LOCK, Phase::kAny, "INIT_LOCK", 1, true, &PhoneSession::OnLock},
    {RQT_INIT, INIT_ERASE, Phase::kAny, "INIT_ERASE", 0, true, &PhoneSession::OnErase},
    {RQT_INIT, INIT_TFLASH, Phase::kAny, "INIT_TFLASH", 0, true, &PhoneSession::OnTFlash},
    {RQT_INIT, INIT_RTN_SPRINT, Phase::kAny, "INIT_RTN_SPRINT", 0, true,
     &PhoneSession::OnRtnForSprint},
    {RQT_DEVINFO, DEVINFO_SIZE, Phase::kAny, "DEVINFO_SIZE", 0, true, &PhoneSession::OnInfoSize},
    {RQT_DEVINFO, DEVINFO_BLOCK, Phase::kAny, "DEVINFO_BLOCK", 1, false, &PhoneSession::OnInfoBlock},
    {RQT_DEVINFO, DEVINFO_END, Phase::kAny, "DEVINFO_END", 0, true, &PhoneSession::OnInfoEnd},
    {RQT_CLOSE, CLOSE_SESSION, Phase::kAny, "CLOSE", 0, true, &PhoneSession::OnClose},
    {RQT_CLOSE, CLOSE_REBOOT, Phase::kAny, "REBOOT", 0, true, &PhoneSession::OnReboot},
};

// m_packetSize holds the configured default until 100/5 changes it; the info block is built once,
// so every 105 request of the session sees the same bytes.
PhoneSession::PhoneSession(PhoneLink& link, const Options& options, PhonePit& pit,
                           PhoneStorage& storage, Summary& summary)
    : m_link(link),
      m_options(options),
      m_pit(pit),
      m_storage(storage),
      m_summary(summary),
      m_packetSize(options.defaultPacketSize),
      m_infoBlock(BuildInfoBlock(options)) {
  m_summary.packetSize = m_packetSize;
}

void PhoneSession::Run() {
  m_summary.connected = true;
  // A table that was never given a source is recorded as empty.
  RecordTable(m_summary.table.source.empty() ? "empty" : m_summary.table.source);
  // The data budget is the smallest count among kAfterBytes triggers: with triggers at 5000 and
  // 2000 bytes the link drops after 2000; without such triggers it stays unset, meaning no limit.
  std::optional<std::uint64_t> budget;
  for (const auto& t : m_options.triggers) {
    if (t.when == Trigger::When::kAfterBytes) budget = std::min(t.count, budget.value_or(t.count));
  }
  m_link.SetDataBudget(budget);
  // Requests are served only after a handshake that answered and fired no trigger;
  // AbandonOpenImage runs however the session ended, failed handshakes included.
  if (Handshake()) {
    while (ServeOneRequest()) {
    }
  }
  AbandonOpenImage();
}

// Violations never stop the session; they are collected for the summary and echoed to stderr only
// when verbose.
void PhoneSession::Violation(const std::string& text) {
  if (m_options.verbose) std::fprintf(stderr, "netkivo3-phone: violation: %s\n", text.c_str());
  m_summary.violations.push_back(text);
}

// Keeps the first recorded end reason and always returns false, so callers end the request loop
// with return Finish(s).
bool PhoneSession::Finish(LinkStatus status) {
  if (m_summary.end.empty()) m_summary.end = LinkStatusText(status);
  return false;
}

// A drop closes the socket at once; silence reads and discards until the station closes or the
// idle limit passes, then overwrites the end text with that outcome even if one was set. Both
// return false, which stops the session.
bool PhoneSession::Fire(const Trigger& trigger, const std::string& where) {
  if (trigger.action == Trigger::Action::kDrop) {
    m_summary.faults.push_back("dropped the connection " + where);
    m_link.Close();
    return Finish(LinkStatus::kDropped);
  }
  m_summary.faults.push_back("went silent " + where);
  m_summary.end = std::string("silent-then-") + LinkStatusText(m_link.DrainUntilClosed());
  return false;
}

// Returns the first trigger of that kind in option order; kAtRequest compares id, sub and
// occurrence, every other kind compares its count exactly, so a kAfterRequests count of 3 fires
// only when exactly 3 requests have been answered.
const Trigger* PhoneSession::MatchingTrigger(Trigger::When when, std::uint64_t count,
                                             const Request* request) const {
  for (const auto& t : m_options.triggers) {
    if (t.when != when) continue;
    if (when == Trigger::When::kAtRequest) {
      if (request && Matches(t.match, request->id, request->sub, Occurrence(*request))) return &t;
    } else if (t.count == count) {
      return &t;
    }
  }
  return nullptr;
}

bool PhoneSession::Handshake() {
  char seen[4] = {};
  // The four handshake bytes are not data, so they do not count against the byte budget.
  LinkStatus s = m_link.Receive(seen, sizeof seen, false);
  if (s != LinkStatus::kOk) return Finish(s);
  m_summary.handshakeSeen = EscapeBytes(seen, sizeof seen);
  m_summary.handshakeOk = std::memcmp(seen, kHandshakeHost, sizeof seen) == 0;
  // A wrong handshake is recorded, but the session still answers it.
  if (!m_summary.handshakeOk) Violation("handshake was not KIVO");
  m_summary.handshakeAnswer = "(none)";
  switch (m_options.handshakeMode) {
    case HandshakeMode::kSilent:
      // Silent and drop modes never send an answer, so the recorded answer stays (none).
      return Fire(Trigger{Trigger::Action::kSilence, {}, 0, {}}, "at the handshake");
    case HandshakeMode::kDrop:
      return Fire(Trigger{Trigger::Action::kDrop, {}, 0, {}}, "at the handshake");
    case HandshakeMode::kAnswer: break;
  }
  char answer[4] = {};
  // The buffer starts zeroed, so a shorter configured answer goes out padded with zeros.
  std::memcpy(answer, m_options.handshakeAnswer.data(), m_options.handshakeAnswer.size());
  if (std::memcmp(answer, kHandshakeDevice, sizeof answer) != 0) {
    m_summary.faults.push_back("answered the handshake with " + EscapeBytes(answer, sizeof answer));
  }
  s = m_link.Send(answer, sizeof answer);
  if (s != LinkStatus::kOk) return Finish(s);
  m_summary.handshakeAnswer = EscapeBytes(answer, sizeof answer);
  // A kAfterRequests trigger with count 0 fires here, before any request is read.
  if (const Trigger* t = MatchingTrigger(Trigger::When::kAfterRequests, 0, nullptr)) {
    return Fire(*t, "after the handshake");
  }
  return true;
}

// Counts the current arrival too, since ServeOneRequest increments before matching; a pair never
// seen gives 0.
std::uint32_t PhoneSession::Occurrence(const Request& request) const {
  auto it = m_seen.find({request.id, request.sub});
  return it == m_seen.end() ? 0 : it->second;
}

// Returns the first entry in table order whose id and sub match and whose phase is kAny or the
// current one; in phase kPitGet a PIT_BLOCK request therefore reaches OnPitGetBlock, not
// OnPitSetSize.
const PhoneSession::Handler* PhoneSession::Find(const Request& request) const {
  for (const auto& h : kHandlers) {
    if (h.id == request.id && h.sub == request.sub && (h.phase == Phase::kAny || h.phase == m_phase)) {
      return &h;
    }
  }
  return nullptr;
}

// When several rules match the same arrival, the first in option order wins.
const AckRule* PhoneSession::MatchingAckRule(const Request& request) const {
  for (const auto& rule : m_options.ackRules) {
    if (Matches(rule.match, request.id, request.sub, Occurrence(request))) return &rule;
  }
  return nullptr;
}

// Only records violations; the request is still served. The word check uses the handler's word
// count: INIT_LOCK has 1, so words from 1 onward must be zero. Unknown requests skip it.
void PhoneSession::CheckRequestShape(const Request& request, const Handler* handler) {
  const std::string name = RequestName(request.id, request.sub);
  if (!request.tailZero) Violation(name + ": bytes after the data words are not zero");
  // 100/0 itself is exempt, since it is what opens the session.
  if (!m_opened && !(request.id == RQT_INIT && request.sub == INIT_OPEN)) {
    Violation(name + " before 100/0");
  }
  // After 103/0 only 103/1 is expected.
  if (m_summary.closeSeen && !(request.id == RQT_CLOSE && request.sub == CLOSE_REBOOT)) {
    Violation(name + " after the close request");
  }
  if (!handler) return;
  for (std::size_t i = handler->words; i < kRequestMaxDataWords; ++i) {
    if (request.words[i] != 0) {
      Violation(name + ": data word " + std::to_string(i) + " should be 0 but is " +
                std::to_string(request.words[i]));
    }
  }
}

// Nothing is sent for a reply kind other than kAck or kRaw; a failed send ends the session through
// Finish.
bool PhoneSession::SendReply(const Reply& reply, RequestRecord& record) {
  LinkStatus s = LinkStatus::kOk;
  if (reply.kind == Reply::Kind::kAck) {
    s = m_link.SendAck(reply.id, reply.value);
    record.acked = true;
    record.ackId = reply.id;
    record.ackValue = reply.value;
  } else if (reply.kind == Reply::Kind::kRaw) {
    s = m_link.Send(reply.raw.data(), reply.raw.size());
    record.rawBytes = reply.raw.size();
  }
  if (m_options.verbose) {
    std::fprintf(stderr, "netkivo3-phone: %d/%d -> %s\n", record.id, record.sub,
                 record.acked ? (std::to_string(record.ackId) + "," + std::to_string(record.ackValue)).c_str()
                              : (std::to_string(record.rawBytes) + " raw bytes").c_str());
  }
  return s == LinkStatus::kOk || Finish(s);
}

bool PhoneSession::ServeOneRequest() {
  unsigned char packet[kRequestSize];
  std::size_t got = 0;
  // A request is a fixed-size packet read whole; it is not data, so the budget is untouched.
  LinkStatus s = m_link.Receive(packet, sizeof packet, false, &got);
  if (s != LinkStatus::kOk) {
    // got tells a clean close between requests (0 bytes) from one that cut a request short.
    if (s == LinkStatus::kClosed && got > 0) Violation("connection closed inside a request");
    return Finish(s);
  }
  Request request;
  request.id = GetLe32(packet + kRequestIdOffset);
  request.sub = GetLe32(packet + kRequestSubIdOffset);
  for (std::size_t i = 0; i < kRequestMaxDataWords; ++i) {
    request.words[i] = GetLe32(packet + kRequestDataOffset + 4 * i);
  }
  // tailZero starts true; any nonzero byte from the first text field to the end clears it.
  for (std::size_t i = kRequestText1Offset; i < kRequestSize; ++i) {
    if (packet[i] != 0) request.tailZero = false;
  }
  // Counted before matching so triggers and ack rules see this arrival's occurrence number, 1 for
  // the first.
  ++m_seen[{request.id, request.sub}];

  const Handler* handler = Find(request);
  CheckRequestShape(request, handler);
  m_summary.requests.push_back(RequestRecord{request.id, request.sub,
                                             handler ? handler->name : "UNKNOWN", {}, false, 0, 0,
                                             0, {}});
  // The record is reached through its index each time, so code that adds further records cannot
  // leave a stale reference behind.
  const std::size_t recordIndex = m_summary.requests.size() - 1;
  auto record = [&]() -> RequestRecord& { return m_summary.requests[recordIndex]; };
  // Numbered from 1 by the record just pushed, e.g. at request 4 (100/5).
  const std::string where = "at request " + std::to_string(m_summary.requests.size()) + " (" +
                            RequestName(request.id, request.sub) + ")";

  Reply reply;
  reply.dataWords = handler ? handler->words : 0;
  // A kAtRequest trigger wins over ack rules and handlers: the request gets no answer and no
  // effect.
  if (const Trigger* t = MatchingTrigger(Trigger::When::kAtRequest, 0, &request)) {
    record().fault = t->action == Trigger::Action::kDrop ? "drop" : "silence";
    return Fire(*t, where);
  }
  const AckRule* rule = MatchingAckRule(request);
  // The handler runs before the override, so any id or value it set is replaced by the rule's.
  if (rule && rule->ackId == request.id && handler && handler->acked) {
    // Same id: the request takes effect, only the value is the chosen one.
    (this->*handler->fn)(request, reply);
    reply.kind = Reply::Kind::kAck;
    reply.id = rule->ackId;
    reply.value = rule->value;
    record().fault = "ack value";
  } else if (rule) {
    // Refused (or answered with bytes it did not expect): the request has no effect.
    reply.kind = Reply::Kind::kAck;
    reply.id = rule->ackId;
    reply.value = rule->value;
    record().fault = "ack";
  } else if (handler) {
    // Handlers may still change id and value, as OnPacketSize does to reject a size.
    reply.kind = handler->acked ? Reply::Kind::kAck : Reply::Kind::kRaw;
    reply.id = request.id;
    (this->*handler->fn)(request, reply);
  } else {
    Violation("unknown request " + RequestName(request.id, request.sub));
    // An unknown request is answered with a rejection of value 0.
    reply.id = kAckRejected;
    reply.value = 0;
  }
  if (rule) {
    m_summary.faults.push_back("answered " + RequestName(request.id, request.sub) + " with " +
                               std::to_string(rule->ackId) + "," + std::to_string(rule->value));
  }
  // Known requests record the handler's word count; unknown ones record up to the last nonzero
  // word, so words 5, 0, 7, 0... record 5, 0, 7.
  std::size_t words = reply.dataWords;
  if (!handler) {
    words = kRequestMaxDataWords;
    while (words > 0 && request.words[words - 1] == 0) --words;
  }
  record().data.assign(request.words, request.words + words);
  if (!SendReply(reply, record())) return false;
  // A follow-up runs only after the reply went out.
  if (reply.follow != FollowUp::kNone && !RunFollowUp(reply.follow)) return false;
  if (request.id == RQT_INIT && request.sub == INIT_OPEN) {
    // Later checks hold the station to the version it was told, injected or not.
    m_announcedVersion.reset();
    // Only an answer with the INIT id counts as accepted; the version is the upper 16 bits, so
    // 0x30000 gives 3. A rejected 100/0 leaves no version, which switches the version checks off.
    if (reply.id == RQT_INIT) {
      m_announcedVersion = static_cast<std::int32_t>(static_cast<std::uint32_t>(reply.value) >> 16);
    }
  }

  // Counted only after the reply and any follow-up succeeded, so a request that ended the session
  // is not counted.
  ++m_requestsAnswered;
  if (const Trigger* t = MatchingTrigger(Trigger::When::kAfterRequests, m_requestsAnswered, nullptr)) {
    return Fire(*t, "after request " + std::to_string(m_requestsAnswered));
  }
  return true;
}

// ---- Opening of the session ----

void PhoneSession::OnInitOpen(const Request& r, Reply& reply) {
  // A repeated 100/0 is flagged but still handled, and overwrites the recorded version and slot.
  if (m_opened) Violation("100/0 sent twice");
  m_opened = true;
  m_summary.hostVersion = r.words[0];
  m_summary.slot = r.words[2];
  if (r.words[0] != kHostProtocolVersion) {
    Violation("100/0: host version " + std::to_string(r.words[0]) + ", expected " +
              std::to_string(kHostProtocolVersion));
  }
  if (r.words[1] != 0) Violation("100/0: second word is " + std::to_string(r.words[1]));
  // Slots 0 to 7 are accepted.
  if (r.words[2] < 0 || r.words[2] > 7) Violation("100/0: slot " + std::to_string(r.words[2]));
  // Version in the upper 16 bits: version 3 becomes 196608.
  reply.value = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_options.protocolVersion) << 16);
}

void PhoneSession::OnPacketSize(const Request& r, Reply& reply) {
  const std::int32_t size = r.words[0];
  // Checked only once a 100/0 answer announced a version.
  if (m_announcedVersion && *m_announcedVersion < 2) {
    Violation("100/5 sent to a phone that announced version " + std::to_string(*m_announcedVersion));
  }
  // size & (size - 1) clears the lowest set bit, so it is 0 only for powers of two: 16384 passes,
  // 12000 is flagged.
  if (size <= 0 || (size & (size - 1)) != 0) {
    Violation("100/5: packet size " + std::to_string(size) + " is not a power of two");
  }
  if (size > kMaxPacketSize) {
    // The last packet of a block is held in memory: refuse what would not fit.
    Violation("100/5: packet size " + std::to_string(size) + " above the phone's limit");
    reply.id = kAckRejected;
    reply.value = -6;
  } else if (size > 0) {
    m_packetSize = static_cast<std::uint32_t>(size);
    m_summary.packetSize = m_packetSize;
  }
}

// Both words are read as unsigned: high word 1 and low word 5 give 4294967295 + 5 = 4294967300.
void PhoneSession::OnTotalSize(const Request& r, Reply&) {
  // The station splits the total by 2^32 - 1, not 2^32.
  m_summary.totalBytes = static_cast<std::uint64_t>(static_cast<std::uint32_t>(r.words[1])) *
                             4294967295u +
                         static_cast<std::uint32_t>(r.words[0]);
}

// Only the value 1 is expected, but the lock is recorded regardless.
void PhoneSession::OnLock(const Request& r, Reply&) {
  if (r.words[0] != 1) Violation("100/3: lock word is " + std::to_string(r.words[0]));
  m_summary.lockRequested = true;
}

// These three only record that the station asked for them.
void PhoneSession::OnErase(const Request&, Reply&) { m_summary.eraseRequested = true; }
void PhoneSession::OnTFlash(const Request&, Reply&) { m_summary.tflashRequested = true; }
void PhoneSession::OnRtnForSprint(const Request&, Reply&) { m_summary.rtnRequested = true; }

// ---- Device information ----

void PhoneSession::OnInfoSize(const Request&, Reply& reply) {
  // Device information needs an announced version of at least 3.
  if (m_announcedVersion && *m_announcedVersion < 3) {
    Violation("105/0 sent to a phone that announced version " + std::to_string(*m_announcedVersion));
  }
  reply.value = static_cast<std::int32_t>(m_infoBlock.size());
  // A configured size lie replaces the real size in the answer, and OnInfoBlock checks pieces
  // against that lie.
  if (m_options.infoSizeLie) {
    reply.value = *m_options.infoSizeLie;
    m_summary.faults.push_back("answered 105/0 with the size " + std::to_string(reply.value));
  }
}

void PhoneSession::OnInfoBlock(const Request& r, Reply& reply) {
  // Kept 64-bit so index times the piece size cannot overflow.
  const std::int64_t index = r.words[0];
  const std::int64_t announced = m_options.infoSizeLie ? *m_options.infoSizeLie
                                                       : static_cast<std::int64_t>(m_infoBlock.size());
  // A piece is inside when its first byte lies before the announced size, real or lied.
  if (index < 0 || index * static_cast<std::int64_t>(kInfoPieceSize) >= announced) {
    Violation("105/1: piece " + std::to_string(index) + " outside the announced block");
  }
  // Always a full piece; what lies beyond the real block reads as zeros.
  reply.raw.assign(kInfoPieceSize, 0);
  // A negative index or a piece beyond the real block comes back all zeros; a piece that straddles
  // the end is copied in part.
  if (index >= 0) {
    const auto start = static_cast<std::uint64_t>(index) * kInfoPieceSize;
    if (start < m_infoBlock.size()) {
      const std::size_t n = std::min<std::size_t>(kInfoPieceSize, m_infoBlock.size() - start);
      std::memcpy(reply.raw.data(), m_infoBlock.data() + start, n);
    }
  }
}

// Nothing is checked or recorded for the end of device information.
void PhoneSession::OnInfoEnd(const Request&, Reply&) {}

// ---- End of the session ----

void PhoneSession::OnClose(const Request&, Reply&) { m_summary.closeSeen = true; }

// closeSeen makes CheckRequestShape flag every later request except this one; a reboot before
// close is flagged but still recorded.
void PhoneSession::OnReboot(const Request&, Reply&) {
  if (!m_summary.closeSeen) Violation("103/1 before 103/0");
  m_summary.rebootSeen = true;
}

}  // namespace kivo::phone
