// Wire formats of the download protocol between the station and a phone's boot
// loader in download mode (docs/PROTOCOL.md describes them in prose). Shared by the
// sessions and by the simulated phone. All integers are 32-bit little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kivo::protocol {

constexpr char kHandshakeHost[4] = {'K', 'I', 'V', 'O'};
constexpr char kHandshakeDevice[4] = {'V', 'E', 'K', 'A'};

// Request: 1024 bytes. id at 0, sub-id at 4, up to nine data words from 8, two text
// fields (never used by the station) at 44 and 172, zeros to the end.
constexpr std::size_t kRequestSize = 1024;
constexpr std::size_t kRequestIdOffset = 0;
constexpr std::size_t kRequestSubIdOffset = 4;
constexpr std::size_t kRequestDataOffset = 8;
constexpr std::size_t kRequestMaxDataWords = 9;
constexpr std::size_t kRequestText1Offset = 44;
constexpr std::size_t kRequestText1Size = 128;
constexpr std::size_t kRequestText2Offset = 172;
constexpr std::size_t kRequestText2Size = 32;

// Acknowledgement: 8 bytes, the request id (or -1 on rejection) and a value.
constexpr std::size_t kAckSize = 8;
constexpr std::int32_t kAckRejected = -1;

// Every failure of a request, as the station sees it.
constexpr std::int32_t kFailureValue = static_cast<std::int32_t>(0x80000000u);

enum RequestId : std::int32_t {
  RQT_INIT = 100,
  RQT_PIT = 101,
  RQT_XMIT = 102,
  RQT_CLOSE = 103,
  RQT_DEVINFO = 105,
};

// Sub-ids, named by request.
enum InitSub : std::int32_t {
  INIT_OPEN = 0,
  INIT_TOTAL_SIZE = 2,
  INIT_LOCK = 3,
  INIT_PACKET_SIZE = 5,
  INIT_ERASE = 7,
  INIT_TFLASH = 8,
  INIT_RTN_SPRINT = 10,
};
enum PitSub : std::int32_t { PIT_SET_BEGIN = 0, PIT_GET_SIZE = 1, PIT_BLOCK = 2, PIT_END = 3 };
enum XmitSub : std::int32_t {
  XMIT_DOWNLOAD = 0,
  XMIT_START = 2,
  XMIT_COMPLETE = 3,
  XMIT_SMD_BEGIN = 4,
};
enum CloseSub : std::int32_t { CLOSE_SESSION = 0, CLOSE_REBOOT = 1 };
enum DevInfoSub : std::int32_t { DEVINFO_SIZE = 0, DEVINFO_BLOCK = 1, DEVINFO_END = 2 };

constexpr std::int32_t kHostProtocolVersion = 3;

// Device information block: read in pieces of 500 bytes.
constexpr std::size_t kInfoPieceSize = 500;
constexpr std::uint32_t kInfoMagic = 0x12345678u;
constexpr std::size_t kInfoHeaderSize = 8;   // magic, count
constexpr std::size_t kInfoEntrySize = 12;   // type, offset, size
constexpr std::int32_t kInfoMaxSize = 1 << 20;  // larger blocks are refused
enum InfoType : std::int32_t { INFO_MODEL = 0, INFO_SERIAL = 1 };

inline std::int32_t GetLe32(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  std::uint32_t v = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                    (static_cast<std::uint32_t>(b[2]) << 16) |
                    (static_cast<std::uint32_t>(b[3]) << 24);
  return static_cast<std::int32_t>(v);
}

inline void PutLe32(void* p, std::int32_t value) {
  auto* b = static_cast<unsigned char*>(p);
  auto v = static_cast<std::uint32_t>(value);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
  b[2] = static_cast<unsigned char>(v >> 16);
  b[3] = static_cast<unsigned char>(v >> 24);
}

// Fills a 1024-byte request; n data words (at most nine) from data.
inline void BuildRequest(unsigned char (&packet)[kRequestSize], std::int32_t id, std::int32_t sub,
                         const std::int32_t* data, std::size_t n) {
  std::memset(packet, 0, sizeof packet);
  PutLe32(packet + kRequestIdOffset, id);
  PutLe32(packet + kRequestSubIdOffset, sub);
  if (n > kRequestMaxDataWords) n = kRequestMaxDataWords;
  for (std::size_t i = 0; i < n; ++i) PutLe32(packet + kRequestDataOffset + 4 * i, data[i]);
}

}  // namespace kivo::protocol
