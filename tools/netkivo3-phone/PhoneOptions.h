// The simulated phone's settings as the command line gives them, and the parser
// that fills them. Plain data; the parser is a pure function, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo::phone {

// A request as a fault names it: id/sub-id, and optionally only its K-th occurrence
// (counted from 1; 0 means every occurrence).
struct RequestMatch {
  std::int32_t id = 0;
  std::int32_t sub = 0;
  std::uint32_t occurrence = 0;
};

// Answer a request with a chosen acknowledgement instead of the normal one.
struct AckRule {
  RequestMatch match;
  std::int32_t ackId = -1;
  std::int32_t value = 0;
};

// When the phone stops cooperating, and how.
struct Trigger {
  enum class Action { kSilence, kDrop };
  enum class When {
    kAfterRequests,  // after answering the count-th request (0: right after the handshake)
    kAtRequest,      // on receiving the matching request, before answering it
    kAfterPackets,   // after answering the count-th data packet of the run
    kAfterBytes,     // once count data bytes (packets, tables, SMD pieces) have arrived
  };
  Action action = Action::kSilence;
  When when = When::kAfterRequests;
  std::uint64_t count = 0;
  RequestMatch match;
};

// One partition of a table built from the command line.
struct PartitionSpec {
  std::string name;       // partition name
  std::string fileName;   // image file name the station maps to it
  std::int32_t deviceType = 2;
  std::optional<std::int32_t> id;  // default: the entry's position, from 1
};

// Sizes the phone asks for in one SMD transfer; kRest asks for what remains of the
// run's announced total.
struct SmdRequest {
  static constexpr std::int64_t kRest = INT64_MIN;
  std::int64_t size = kRest;
};

enum class StoreMode { kDigest, kFiles, kDiscard };
enum class HandshakeMode { kAnswer, kSilent, kDrop };

struct Options {
  // Connection.
  std::string host = "127.0.0.1";
  std::uint16_t port = 13579;
  std::string source;                 // local address to bind, empty: any
  std::uint32_t connectWaitMs = 30000;  // retry while refused, at most this long
  std::uint32_t timeoutMs = 0;        // longest wait for the host; 0: no limit

  // Device.
  std::int32_t protocolVersion = 3;
  std::uint32_t defaultPacketSize = 16384;  // until the host announces one
  std::string model = "SM-KIVO3";
  std::string serial = "R58N00000001";
  std::vector<std::pair<std::int32_t, std::string>> extraInfo;  // more info entries
  std::uint32_t infoMagic = 0x12345678u;

  // Partition table and storage.
  std::string pitPath;
  std::vector<PartitionSpec> partitions;
  std::string writePitPath;  // write the table to this file and exit
  StoreMode store = StoreMode::kDigest;
  std::string outDir;
  std::vector<std::vector<SmdRequest>> smdRequests;  // one list per SMD transfer

  // Faults.
  HandshakeMode handshakeMode = HandshakeMode::kAnswer;
  std::string handshakeAnswer = "VEKA";  // four bytes, zero-padded
  std::vector<AckRule> ackRules;
  std::vector<Trigger> triggers;
  std::optional<std::int32_t> infoSizeLie;
  std::optional<std::int32_t> pitSizeLie;

  // Output.
  std::string summaryPath;  // empty: standard output
  bool verbose = false;
};

enum class ParseOutcome { kRun, kHelp, kVersion, kError };

// Parses argv into *options. kError leaves a one-line reason in *error.
ParseOutcome ParseOptions(int argc, const char* const* argv, Options* options, std::string* error);

// The --help text, generated from the option table.
std::string HelpText();

// "100/7" or "100/7@2" into *match.
bool ParseRequestMatch(const std::string& text, RequestMatch* match);
// A byte count with an optional K, M or G (binary) suffix; may be negative.
bool ParseSize(const std::string& text, std::int64_t* value);

}  // namespace kivo::phone
