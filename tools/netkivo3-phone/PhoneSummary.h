// What the simulated phone saw during one connection, and its JSON form. Filled by
// the session on its one thread, written once at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo::phone {

struct RequestRecord {
  std::int32_t id = 0;
  std::int32_t sub = 0;
  std::string name;                // e.g. "INIT_OPEN"; "UNKNOWN" for requests the phone lacks
  std::vector<std::int32_t> data;  // the words the request carries (trailing zeros kept
                                   // up to the count the request is known to have)
  bool acked = false;              // an 8-byte acknowledgement was sent
  std::int32_t ackId = 0;
  std::int32_t ackValue = 0;
  std::uint64_t rawBytes = 0;      // raw answer bytes sent instead of an acknowledgement
  std::string fault;               // the injected fault that changed the answer, if any
};

struct PartitionRecord {
  std::string name;
  std::string form;  // "image", "cp-image", "smd-phone", "modem-via-ap" or "smd"
  std::optional<std::int32_t> partitionId;
  std::string fileName;  // the table's image file name for the partition, if known
  std::uint64_t size = 0;
  std::uint32_t blocks = 0;
  std::string sha256;  // empty with --discard
  bool complete = true;
};

struct TableRecord {
  std::string source;  // "empty", "file", "options", "host"
  std::uint64_t size = 0;
  std::int32_t entries = 0;
  std::string sha256;
};

struct Summary {
  std::string host;
  std::uint16_t port = 0;
  std::string source;
  bool connected = false;

  std::string handshakeSeen;  // the host's four bytes, escaped where not printable
  bool handshakeOk = false;
  std::string handshakeAnswer;  // what the phone sent, or "(none)"

  std::optional<std::int32_t> hostVersion;
  std::optional<std::int32_t> slot;
  std::uint32_t packetSize = 0;
  std::optional<std::uint64_t> totalBytes;
  bool lockRequested = false;
  bool eraseRequested = false;
  bool tflashRequested = false;
  bool rtnRequested = false;
  bool closeSeen = false;
  bool rebootSeen = false;

  std::vector<RequestRecord> requests;
  std::uint64_t packets = 0;
  std::uint64_t dataBytes = 0;  // every data byte received, padding included
  // When the block transfers began (the first block's first packet awaited) and
  // when the last packet of a block was answered, in nanoseconds of the machine's
  // monotonic clock, which all processes on it share: a run's data phase can be timed
  // from the phones' side. 0 when no block came.
  std::uint64_t blocksBeganNs = 0;
  std::uint64_t blocksEndedNs = 0;

  TableRecord table;            // the table the phone holds at the end
  bool tableReplaced = false;
  std::vector<PartitionRecord> partitions;

  std::vector<std::string> violations;
  std::vector<std::string> faults;  // injected faults that took effect
  std::string storageError;         // why a partition could not be stored, if one could not
  std::string end;                  // how the connection ended
  int exitCode = 1;
};

std::string ToJson(const Summary& summary);

// Four wire bytes as text, with \xNN for what is not printable ASCII.
std::string EscapeBytes(const void* data, std::size_t len);

}  // namespace kivo::phone
