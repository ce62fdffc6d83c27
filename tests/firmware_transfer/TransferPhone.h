// An in-test boot loader that understands the whole transfer side of the protocol:
// partition table upload and read-back, announced blocks of packets with an 8-byte
// answer per packet, block completions, SMD size requests. It runs on its own thread
// on the device end of a LoopbackPair, records what it received (a CRC-32 per
// block, trimmed to the block's true size) and injects faults on request.
//
// Configure before Start; read the records only after Join (the thread has ended).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/ScriptedDevice.h"

namespace kivo::test {

class TransferPhone {
 public:
  enum class FaultKind { kReject, kHangUp };
  struct Fault {
    std::int32_t id;
    std::int32_t sub;
    int nth;  // 0 for the first request with this id and sub-id
    FaultKind kind;
    std::int32_t code = 0;  // the ack value of a rejection
  };
  // One announced block as the phone saw it.
  struct Block {
    std::uint32_t announced = 0;
    std::uint32_t packets = 0;
    std::array<std::int32_t, 9> words{};  // of the completion, when one came
    bool completed = false;
    bool sizeFits = false;  // the true size was within the last packet
    std::uint32_t crc = 0;  // of the block's true bytes
    std::string bytes;      // the same bytes, when kept
  };

  // Serves on fd, which the caller keeps owning (and closes after this is gone).
  explicit TransferPhone(int fd);
  ~TransferPhone();  // hangs up and joins
  TransferPhone(const TransferPhone&) = delete;
  TransferPhone& operator=(const TransferPhone&) = delete;

  void SetPacketSize(std::uint32_t size) { m_packetSize = size; }
  void SetPartitionTable(std::vector<unsigned char> table) { m_table = std::move(table); }
  // Answers 101/1 with this size instead of the table's.
  void SetPitSizeAnswer(std::int32_t size) { m_pitSizeAnswer = size; m_lieAboutSize = true; }
  // The size requests of an SMD download, sent in order; the phone hangs up after
  // them unless the last is -1.
  void SetSmdRequests(std::vector<std::int32_t> sizes) { m_smdRequests = std::move(sizes); }
  void AddFault(const Fault& fault) { m_faults.push_back(fault); }
  // Hangs up when this packet (counted over the whole run, from 1) arrives.
  void HangUpAtPacket(std::uint64_t n) { m_hangUpAtPacket = n; }
  void KeepBytes(bool keep) { m_keepBytes = keep; }

  void Start();
  void Join();

  const std::vector<Request>& Requests() const { return m_requests; }
  const std::vector<Block>& Blocks() const { return m_blocks; }
  // The table received by 101/2 of an upload, and whether 101/3 re-partitioned.
  const std::vector<unsigned char>& UploadedTable() const { return m_uploaded; }
  bool Repartitioned() const { return m_repartitioned; }
  const std::string& SmdStream() const { return m_smdStream; }
  std::uint64_t Packets() const { return m_packetCount; }
  // Requests of one id and sub-id, in order.
  std::vector<Request> RequestsOf(std::int32_t id, std::int32_t sub) const;

 private:
  void Serve();
  bool Answer(std::int32_t id, std::int32_t value);
  bool ReceiveBlock(std::uint32_t announced);
  bool ServeSmd();
  void Complete(const Request& r);

  int m_fd;
  std::uint32_t m_packetSize = 16384;
  std::vector<unsigned char> m_table;
  std::int32_t m_pitSizeAnswer = 0;
  bool m_lieAboutSize = false;
  std::vector<std::int32_t> m_smdRequests;
  std::vector<Fault> m_faults;
  std::uint64_t m_hangUpAtPacket = 0;
  bool m_keepBytes = true;

  // Written by the phone's thread only; read after Join.
  std::vector<Request> m_requests;
  std::map<std::pair<std::int32_t, std::int32_t>, int> m_seen;
  std::vector<Block> m_blocks;
  std::vector<unsigned char> m_uploaded;
  bool m_repartitioned = false;
  std::string m_smdStream;
  std::uint64_t m_packetCount = 0;
  std::string m_lastPacket;  // of the block being received
  std::thread m_thread;
};

}  // namespace kivo::test
