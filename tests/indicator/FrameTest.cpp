/*
 * Tests how IndicatorFrame and IndicatorPort build and read frames. A command frame holds ":S",
 * the position digit and the command name, with a checksum byte at index 7; the probe frame has
 * the same layout. The tests also cover recognising a version reply, collecting a reply into a
 * fixed buffer that counts every byte but keeps only what fits, and turning ini port values into
 * device paths.
 */
#include <gtest/gtest.h>

#include <string>

#include "indicator/IndicatorFrame.h"
#include "indicator/IndicatorPort.h"

namespace kivo {
namespace {

// The text part is everything before the checksum byte, which these tests expect at index 7.
std::string Text(const IndicatorFrame& frame) {
  return std::string(frame.begin(), frame.begin() + kIndicatorChecksumOffset);
}

TEST(IndicatorFrame, EveryKindAtEveryPosition) {
  struct Kind {
    int kind;
    const char* command;
    std::uint8_t checksumAtOne;
  };
  const Kind kinds[] = {{1, "ADST", 0xEA}, {2, "ADOK", 0xDD}, {3, "ADNG", 0xD8}};
  for (const Kind& k : kinds) {
    for (int position = 1; position <= 8; ++position) {
      SCOPED_TRACE(std::string(k.command) + " at " + std::to_string(position));
      IndicatorFrame frame{};
      ASSERT_TRUE(MakeIndicatorCommand(k.kind, position, &frame));
      EXPECT_EQ(Text(frame), ":S" + std::to_string(position) + k.command);
      // The checksum grows by one with each position step; for ADNG that means 0xD8 at 1 and 0xDA
      // at 3, which matches KnownFrames.
      EXPECT_EQ(frame[7], static_cast<std::uint8_t>(k.checksumAtOne + position - 1));
    }
  }
}

TEST(IndicatorFrame, KnownFrames) {
  struct Case {
    int kind;
    int position;
    const char* text;
    std::uint8_t checksum;
  };
  const Case cases[] = {
      {3, 3, ":S3ADNG", 0xDA},
      {1, 8, ":S8ADST", 0xF1},
      {2, 5, ":S5ADOK", 0xE1},
  };
  for (const Case& c : cases) {
    IndicatorFrame frame{};
    ASSERT_TRUE(MakeIndicatorCommand(c.kind, c.position, &frame));
    EXPECT_EQ(Text(frame), c.text);
    EXPECT_EQ(frame[7], c.checksum) << c.text;
  }
  IndicatorFrame probe = IndicatorProbeFrame();
  EXPECT_EQ(Text(probe), ":S1VER?");
  // The probe carries the same checksum byte as ADST at position 1.
  EXPECT_EQ(probe[7], 0xEA);
}

TEST(IndicatorFrame, RejectsOtherKindsAndPositions) {
  const std::pair<int, int> cases[] = {{0, 1}, {4, 1}, {-1, 1}, {1, 0}, {1, 9}, {2, -3}, {3, 10}};
  for (auto [kind, position] : cases) {
    IndicatorFrame frame{};
    frame.fill(0x55);
    EXPECT_FALSE(MakeIndicatorCommand(kind, position, &frame)) << kind << "," << position;
    // The frame is prefilled with 0x55, so an unchanged first byte shows that a refused call wrote
    // nothing.
    EXPECT_EQ(frame[0], 0x55) << "frame was written";
  }
}

TEST(IndicatorFrame, VersionReply) {
  struct Case {
    const char* bytes;
    std::size_t length;
    bool version;
  };
  // A reply counts as a version reply when it starts with ":V"; ":" alone, an empty reply, and
  // ":S" or "V:" starts do not.
  const Case cases[] = {
      {":V01.00\x7f", 8, true}, {":V", 2, true},  {":S1ERR?", 8, false},
      {"V:000000", 8, false},   {":", 1, false},  {"", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsIndicatorVersionReply(reinterpret_cast<const std::uint8_t*>(c.bytes), c.length),
              c.version)
        << c.bytes;
  }
}

TEST(IndicatorFrame, ReplyCollectionKeepsOnlyWhatFits) {
  // Polls of 3, 0, 3 and 4 bytes into an 8-byte reply: ten counted, eight kept.
  std::uint8_t buffer[8 + 4];
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  const std::uint8_t stream[] = "ABCDEFGHIJ";
  std::size_t collected = 0;
  const std::size_t chunks[] = {3, 0, 3, 4};
  std::size_t offset = 0;
  for (std::size_t got : chunks) {
    // Copies bytes into the buffer up to its capacity of 8 and adds each polled byte to collected;
    // 3+0+3+4 counts 10 bytes and keeps the first 8.
    AppendIndicatorReply(stream + offset, got, buffer, 8, &collected);
    offset += got;
  }
  EXPECT_EQ(collected, 10u);
  EXPECT_EQ(std::string(buffer, buffer + 8), "ABCDEFGH");
  // The four guard bytes past the capacity must still hold 0xEE.
  for (std::size_t i = 8; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xEE) << "overrun at " << i;
  // Once full, a further poll only counts.
  AppendIndicatorReply(stream, 5, buffer, 8, &collected);
  EXPECT_EQ(collected, 15u);
  EXPECT_EQ(buffer[8], 0xEE);
}

TEST(IndicatorPort, ResolvesIniValues) {
  struct Case {
    const char* value;
    bool ok;
    const char* device;
  };
  // A number n from 1 to 256 maps to /dev/ttyS(n-1), so "12" gives ttyS11 and "007" gives ttyS6.
  // Empty, 0 and 00 mean no port. Absolute paths pass through with surrounding whitespace trimmed.
  // Values above 256, overflowing numbers, negative numbers and names without a leading slash are
  // refused with an error.
  const Case cases[] = {
      {"", true, ""},
      {"0", true, ""},
      {" 00 ", true, ""},
      {"1", true, "/dev/ttyS0"},
      {"3", true, "/dev/ttyS2"},
      {"12", true, "/dev/ttyS11"},
      {"007", true, "/dev/ttyS6"},
      {"256", true, "/dev/ttyS255"},
      {"/dev/ttyUSB0", true, "/dev/ttyUSB0"},
      {"  /dev/pts/3\t", true, "/dev/pts/3"},
      {"257", false, ""},
      {"99999999999999999999", false, ""},
      {"-1", false, ""},
      {"COM3", false, ""},
      {"ttyUSB0", false, ""},
  };
  for (const Case& c : cases) {
    std::string device = "stale";
    std::string err;
    EXPECT_EQ(ResolveIndicatorPort(c.value, &device, &err), c.ok) << '"' << c.value << '"';
    // The device is overwritten even when the value is refused, so "stale" becomes empty.
    EXPECT_EQ(device, c.device) << '"' << c.value << '"';
    EXPECT_EQ(err.empty(), c.ok) << '"' << c.value << "\": " << err;
  }
  // ComPortDevice gives an empty name for zero and for negative numbers.
  EXPECT_EQ(ComPortDevice(0), "");
  EXPECT_EQ(ComPortDevice(-4), "");
}

}  // namespace
}  // namespace kivo
