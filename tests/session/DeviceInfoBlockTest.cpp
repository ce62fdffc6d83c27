// The information block parser never reads outside the block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/DeviceInfoBlock.h"
#include "session/Protocol.h"

namespace kivo {
namespace {

std::vector<std::string> Parse(const std::vector<unsigned char>& block) {
  std::vector<std::string> out;
  // A wrong magic shows as its own line in the result.
  (void)ParseDeviceInfoBlock(block.data(), block.size(), [&](const DeviceInfoLine& l) {
    out.push_back(std::to_string(l.kind) + ":" + std::string(l.text) + ":" + std::to_string(l.word));
  });
  return out;
}

std::vector<unsigned char> Block(std::initializer_list<std::int32_t> words, std::string tail = {}) {
  std::vector<unsigned char> b(words.size() * 4);
  std::size_t i = 0;
  for (std::int32_t w : words) protocol::PutLe32(b.data() + 4 * i++, w);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

TEST(DeviceInfoBlock, ExampleLayout) {
  // Magic, two entries with texts at bytes 32 and 48 (offsets 24 and 40).
  auto b = Block({0x12345678, 2, 0, 24, 16, 1, 40, 16});
  b.resize(64, 0);
  std::string model = "GT-EXAMPLE", serial = "ABC123";
  std::copy(model.begin(), model.end(), b.begin() + 32);
  std::copy(serial.begin(), serial.end(), b.begin() + 48);
  EXPECT_EQ(Parse(b), (std::vector<std::string>{"1:GT-EXAMPLE:0", "2:ABC123:0"}));
}

TEST(DeviceInfoBlock, StaysInsideTheBlock) {
  struct Case {
    const char* name;
    std::vector<unsigned char> block;
    std::vector<std::string> lines;
  } cases[] = {
      {"CountBeyondBlock", Block({0x12345678, 1000000, 0, 12, 0}, "abc"), {"1:abc:0"}},
      {"NegativeCount", Block({0x12345678, -1, 1, 12, 0}, "xy"), {"2:xy:0"}},
      {"TextOutside", Block({0x12345678, 1, 0, 5000, 0}), {}},
      {"HugeOffset", Block({0x12345678, 1, 1, -8, 0}), {}},
      {"NoTerminator", Block({0x12345678, 1, 0, 12, 0}, "open-end"), {"1:open-end:0"}},
      {"TooShortForMagic", {0x78, 0x56}, {"0::0"}},
      {"OnlyMagic", Block({0x12345678}), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.block), c.lines) << c.name;
}

TEST(DeviceInfoBlock, AcceptableSizes) {
  EXPECT_TRUE(IsAcceptableInfoSize(0));
  EXPECT_TRUE(IsAcceptableInfoSize(500));
  EXPECT_TRUE(IsAcceptableInfoSize(1048500));
  EXPECT_FALSE(IsAcceptableInfoSize(700));
  EXPECT_FALSE(IsAcceptableInfoSize(-500));
  EXPECT_FALSE(IsAcceptableInfoSize(1049000));
  EXPECT_FALSE(IsAcceptableInfoSize(protocol::kFailureValue));
}

}  // namespace
}  // namespace kivo
