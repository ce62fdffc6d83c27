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
#include "tools/netkivo3-phone/PhonePit.h"
#include "tools/netkivo3-phone/PhoneStorage.h"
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
  // The table may be replaced by the station; storage receives the images.
  PhoneSession(PhoneLink& link, const Options& options, PhonePit& pit, PhoneStorage& storage,
               Summary& summary);

  // Talks to the station until the connection ends; the summary says how.
  void Run();

 private:
  // Where the conversation stands, for requests whose meaning depends on it.
  enum class Phase {
    kAny,        // (handler table only) whatever the phase
    kIdle,
    kPitSet,     // after 101/0: a table is coming
    kPitGet,     // after 101/1: the station reads the table
    kXmit,       // after 102/0: a block announcement may come
    kXmitBlock,  // a block arrived: its completion may come
    kSmd,        // after 102/4: the SMD start may come
    kSmdDone,    // the SMD stream ended: its completion may come
  };
  // What follows the answer on the wire before the next request.
  enum class FollowUp { kNone, kTable, kBlock, kSmdStream };

  struct Reply {
    enum class Kind { kAck, kRaw, kNone } kind = Kind::kAck;
    std::int32_t id = 0;
    std::int32_t value = 0;
    std::vector<unsigned char> raw;
    std::size_t dataWords = 0;  // words to record
    FollowUp follow = FollowUp::kNone;
  };

  // The image being received, as far as its completions have told.
  struct OpenImage {
    std::string form;
    std::optional<std::int32_t> partitionId;
    std::uint32_t blocks = 0;
  };
  // One block completion as the phone understood it.
  struct Completion {
    std::string form;
    std::size_t words = 9;
    std::optional<std::int32_t> partitionId;
    std::uint32_t limit = 0;  // largest block of the form; 0 when unknown
    bool last = false;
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

  // Handlers of the partition table, image blocks and SMD (PhoneTransfer.cpp).
  void OnPitSetBegin(const Request& r, Reply& reply);
  void OnPitSetSize(const Request& r, Reply& reply);
  void OnPitSetEnd(const Request& r, Reply& reply);
  void OnPitGetSize(const Request& r, Reply& reply);
  void OnPitGetBlock(const Request& r, Reply& reply);
  void OnPitGetEnd(const Request& r, Reply& reply);
  void OnXmitDownload(const Request& r, Reply& reply);
  void OnXmitStart(const Request& r, Reply& reply);
  void OnXmitComplete(const Request& r, Reply& reply);
  void OnSmdBegin(const Request& r, Reply& reply);
  void OnSmdStart(const Request& r, Reply& reply);
  void OnSmdComplete(const Request& r, Reply& reply);

  bool RunFollowUp(FollowUp follow);
  bool ReceiveTable();
  bool ReceiveBlock();
  bool StreamSmd();
  // Receives n data bytes into storage, or into m_held when hold is set.
  bool ReceiveData(std::uint64_t n, bool hold);
  Completion ClassifyCompletion(const Request& r);
  // 0 when the completion is accepted, else the device error code to refuse it with.
  std::int32_t CheckCompletion(const Request& r, Completion& c, std::uint32_t blockBytes);
  void CommitImage(const std::string& name, const std::string& form,
                   std::optional<std::int32_t> partitionId, const std::string& fileName,
                   std::uint32_t blocks);
  void AbandonOpenImage();
  void RecordTable(std::string source);

  PhoneLink& m_link;
  const Options& m_options;
  PhonePit& m_pit;
  PhoneStorage& m_storage;
  Summary& m_summary;

  Phase m_phase = Phase::kIdle;
  bool m_opened = false;  // 100/0 seen
  std::optional<std::int32_t> m_announcedVersion;  // from the answer to 100/0
  std::uint32_t m_packetSize;
  std::vector<unsigned char> m_infoBlock;
  std::uint64_t m_requestsAnswered = 0;
  std::map<std::pair<std::int32_t, std::int32_t>, std::uint32_t> m_seen;  // occurrences

  std::uint32_t m_incomingTableSize = 0;         // announced by 101/2 of a re-partition
  std::vector<unsigned char> m_incomingTable;    // received after it
  std::uint32_t m_announced = 0;                 // bytes announced by the last 102/2
  std::vector<unsigned char> m_held;             // last packet of a block, padding included
  std::vector<unsigned char> m_chunk;            // receive buffer for streamed data
  std::optional<OpenImage> m_image;              // an image whose last block is still to come
  std::uint64_t m_imageBytes = 0;                // image bytes received in the run (no padding)
  std::uint32_t m_smdTransfers = 0;
  std::uint32_t m_smdRequests = 0;               // size requests of the current SMD transfer
  bool m_storageFailed = false;                  // the open image could not be stored
};

}  // namespace kivo::phone
