// The simulated boot loader's side of one connection: handshake, then requests
// until the station closes, each answered from a table of handlers, with the
// injected faults of the options. Runs on the calling thread; fills the summary.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/netkivo3-phone/PhoneLink.h"
#include "tools/netkivo3-phone/PhoneOptions.h"
#include "tools/netkivo3-phone/PhoneSummary.h"

namespace kivo::phone {

// A request as it came off the wire.
struct Request {
  std::int32_t id = 0;
  std::int32_t sub = 0;
  std::int32_t words[9] = {};
  bool tailZero = true;  // bytes 44..1023 (text fields and the rest) were all zero
};

// The device information block the phone serves: magic, entries for model, serial
// and the extra entries, their texts; padded to a whole number of 500-byte pieces.
std::vector<unsigned char> BuildInfoBlock(const Options& options);

class PhoneSession {
 public:
  PhoneSession(PhoneLink& link, const Options& options, Summary& summary);

  // Talks to the station until the connection ends; the summary says how.
  void Run();

 private:
  // Where the conversation stands, for requests whose meaning depends on it.
  enum class Phase { kAny, kIdle };

  struct Reply {
    enum class Kind { kAck, kRaw, kNone } kind = Kind::kAck;
    std::int32_t id = 0;
    std::int32_t value = 0;
    std::vector<unsigned char> raw;
    std::size_t dataWords = 0;  // words to record
  };

  using HandlerFn = void (PhoneSession::*)(const Request&, Reply&);
  struct Handler {
    std::int32_t id;
    std::int32_t sub;
    Phase phase;
    const char* name;
    std::size_t words;  // data words the request carries
    bool acked;         // answered with an acknowledgement (else raw bytes or nothing)
    HandlerFn fn;
  };
  static const Handler kHandlers[];

  bool Handshake();
  bool ServeOneRequest();
  const Handler* Find(const Request& request) const;
  void CheckRequestShape(const Request& request, const Handler* handler);
  const AckRule* MatchingAckRule(const Request& request) const;
  const Trigger* MatchingTrigger(Trigger::When when, std::uint64_t count,
                                 const Request* request) const;
  bool Fire(const Trigger& trigger, const std::string& where);
  bool Finish(LinkStatus status);
  bool SendReply(const Reply& reply, RequestRecord& record);
  void Violation(const std::string& text);
  std::uint32_t Occurrence(const Request& request) const;

  // Handlers of the session's opening, device information and end.
  void OnInitOpen(const Request& r, Reply& reply);
  void OnPacketSize(const Request& r, Reply& reply);
  void OnTotalSize(const Request& r, Reply& reply);
  void OnLock(const Request& r, Reply& reply);
  void OnErase(const Request& r, Reply& reply);
  void OnTFlash(const Request& r, Reply& reply);
  void OnRtnForSprint(const Request& r, Reply& reply);
  void OnInfoSize(const Request& r, Reply& reply);
  void OnInfoBlock(const Request& r, Reply& reply);
  void OnInfoEnd(const Request& r, Reply& reply);
  void OnClose(const Request& r, Reply& reply);
  void OnReboot(const Request& r, Reply& reply);

  PhoneLink& m_link;
  const Options& m_options;
  Summary& m_summary;

  Phase m_phase = Phase::kIdle;
  bool m_opened = false;  // 100/0 seen
  std::optional<std::int32_t> m_announcedVersion;  // from the answer to 100/0
  std::uint32_t m_packetSize;
  std::vector<unsigned char> m_infoBlock;
  std::uint64_t m_requestsAnswered = 0;
  std::map<std::pair<std::int32_t, std::int32_t>, std::uint32_t> m_seen;  // occurrences
};

}  // namespace kivo::phone
