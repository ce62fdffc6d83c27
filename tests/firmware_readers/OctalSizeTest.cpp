// The tar size field in its 64-bit and 32-bit readings.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "firmware/OctalSize.h"

namespace kivo {
namespace {

// A nullopt value means that reading refuses the field rather than returning a size.
struct SizeCase {
  const char* name;
  const char* field;  // up to 12 bytes; the rest of the field is NUL
  std::size_t length;
  std::optional<std::uint64_t> value64;
  std::optional<std::uint32_t> value32;
};

class OctalSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(OctalSize, ReadsBothWidths) {
  const SizeCase& c = GetParam();
  // Zero-filled, so every byte past length is NUL, as the comment on field says.
  unsigned char field[kTarSizeFieldBytes] = {};
  std::memcpy(field, c.field, c.length);
  // Each width is checked on its own: the 64-bit reading can accept a field that the 32-bit one
  // refuses.
  EXPECT_EQ(ReadOctalSize64(field), c.value64);
  EXPECT_EQ(ReadOctalSize32(field), c.value32);
}

constexpr auto kNone32 = std::optional<std::uint32_t>();
constexpr auto kNone64 = std::optional<std::uint64_t>();

// "00000001750" is octal for 1000, and "17" is 15. "37777777777" is 2^32-1 and fits both widths,
// while "40000000000" (2^32) and "77777777777" fit only 64 bits. Twelve digits with no NUL,
// spaces, the digit 8 and a leading 0x80 byte are refused by both. Parsing stops at the first NUL,
// so "17\0..." reads 15.
INSTANTIATE_TEST_SUITE_P(
    Table, OctalSize,
    ::testing::Values(
        SizeCase{"ElevenDigits", "00000001750", 11, 1000, 1000},
        SizeCase{"TwoDigits", "17", 2, 15, 15},
        SizeCase{"EmptyIsZero", "", 0, 0, 0},
        SizeCase{"Largest32", "37777777777", 11, 0xFFFFFFFFull, 0xFFFFFFFFu},
        SizeCase{"FourGiBOnlyIn64", "40000000000", 11, 0x100000000ull, kNone32},
        SizeCase{"LargestField", "77777777777", 11, 0x1FFFFFFFFull, kNone32},
        SizeCase{"NoTerminator", "000000017500", 12, kNone64, kNone32},
        SizeCase{"TrailingSpace", "0000001750 ", 11, kNone64, kNone32},
        SizeCase{"LeadingSpaces", "      1750", 10, kNone64, kNone32},
        SizeCase{"DigitEight", "00000001780", 11, kNone64, kNone32},
        SizeCase{"BaseTwoFiftySix", "\x80\0\0\0\0\0\0\x02\0\0\0\0", 12, kNone64, kNone32},
        SizeCase{"StopsAtFirstNul", "17\0" "99999999", 11, 15, 15}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivo
