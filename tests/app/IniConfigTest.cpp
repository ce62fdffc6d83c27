// Reading NetKivo3.ini: defaults, case-insensitive lookup, the integer conversion,
// the slot count rule, over-long lines and files, and the packet-size warning.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/IniConfig.h"

namespace kivo {
namespace {

// An empty text has no Title, so LooksMissing holds. Every other field takes its default: one
// slot, reset time 1, port 13579, timeout 300000, packet size 16384, and a fixed set of options on
// and the rest off.
TEST(IniConfig, MissingKeysTakeTheirDefaults) {
  const IniConfig c = ParseIniConfig("");
  EXPECT_TRUE(c.LooksMissing()) << "no Title counts as a missing file";
  EXPECT_EQ(c.SlotCount(), 1);
  EXPECT_EQ(c.factoryResetTime, 1);
  EXPECT_EQ(c.tcpPort, 13579);
  EXPECT_EQ(c.timeout, 300000);
  EXPECT_EQ(c.packetSize, 16384);
  EXPECT_TRUE(c.autoReboot && c.fResetTime && c.optionEnable);
  EXPECT_TRUE(c.bootloader && c.pda && c.phone && c.csc && c.umsPatch);
  EXPECT_FALSE(c.rePartition || c.phoneEfsClear || c.phoneBootUpdate || c.flashLock ||
               c.nandErase || c.tFlash || c.phoneEnable || c.deviceInfo || c.rtnForSprint ||
               c.qnp);
}

// Every key is set against its default, so a key that failed to reach its field would fail one of
// the checks below. Keys and section names are written in other cases than usual ("multiport",
// "tcpport", "[APOPTION]") to show that lookup ignores case.
TEST(IniConfig, KeysIgnoreCaseAndEveryKeyReachesItsField) {
  const IniConfig c = ParseIniConfig(
      "; station\n[option]\nmultiport=ON\nTITLE=Line 3\nFactoryResetTime=20\ntcpport=2000\n"
      "Timeout=5000\nPacketSize=131072\nOptionEnable=0\nPhoneEnable=1\nDeviceInfo=1\n"
      "RtnForSprint=1\nQNP=1\n[APOPTION]\nRePartition=1\nAutoReboot=0\nFResetTime=0\n"
      "FlashLock=1\nNandErase=1\nTFlash=1\n[CPOption]\nPhoneEFSClear=1\nPhoneBootUpdate=1\n"
      "[ButtonOption]\nBootloader=0\nPDA=0\nPhone=0\nCSC=0\nUMS/PATCH=0\n");
  EXPECT_FALSE(c.LooksMissing());
  EXPECT_EQ(c.DisplayTitle(), "Line 3");
  // The key's case does not matter, but the value "ON" does: the next test shows that "on" gives
  // one slot.
  EXPECT_EQ(c.SlotCount(), 8);
  EXPECT_EQ(c.factoryResetTime, 20);
  EXPECT_EQ(c.tcpPort, 2000);
  EXPECT_EQ(c.timeout, 5000);
  EXPECT_EQ(c.packetSize, 131072);
  EXPECT_TRUE(c.phoneEnable && c.deviceInfo && c.rtnForSprint && c.qnp && c.rePartition &&
              c.flashLock && c.nandErase && c.tFlash && c.phoneEfsClear && c.phoneBootUpdate);
  EXPECT_FALSE(c.optionEnable || c.autoReboot || c.fResetTime || c.bootloader || c.pda ||
               c.phone || c.csc || c.umsPatch);
}

// Each case gives the expected slot count, port and missing-file verdict for one text. A text with
// no Title looks missing even when it sets other keys.
TEST(IniConfig, ValuesReadLikeTheWindowsReader) {
  struct Case {
    const char* ini;
    int slots;
    int port;
    bool missing;
  };
  // Traced: "MultiPort = ON " is trimmed on both sides and counts as ON. "  42abc" skips the
  // spaces and reads the leading digits as 42. "abc" reads as 0. Numbers past the int32 range stop
  // at 2147483647 or -2147483648. When a key repeats, its first value wins.
  const Case cases[] = {
      {"[Option]\nMultiPort=on\n", 1, 13579, true},  // only "ON" gives eight slots
      {"[Option]\nMultiPort=OFF\nTitle=Android\n", 1, 13579, true},
      {"[Option]\nMultiPort = ON \nTitle=x\nTcpPort=  42abc\n", 8, 42, false},
      {"[Option]\nTitle=x\nTcpPort=abc\n", 1, 0, false},
      {"[Option]\nTitle=x\nTcpPort=-7\n", 1, -7, false},
      {"[Option]\nTitle=x\nTcpPort=99999999999\n", 1, 2147483647, false},
      {"[Option]\nTitle=x\nTcpPort=-99999999999\n", 1, -2147483647 - 1, false},
      {"[Option]\nTitle=first\nTcpPort=1\nTcpPort=2\n", 1, 1, false},  // first one counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    const IniConfig config = ParseIniConfig(c.ini);
    EXPECT_EQ(config.SlotCount(), c.slots);
    EXPECT_EQ(config.tcpPort, c.port);
    EXPECT_EQ(config.LooksMissing(), c.missing);
  }
}

// Eighty three-byte syllables make a value of 240 bytes, which is past the line limit. The line is
// flagged in hasBadLine, yet the next line is still read.
TEST(IniConfig, AnOverlongLineIsReportedAndCutOnACharacterBoundary) {
  std::string title;
  for (int i = 0; i < 80; ++i) title += "가";  // three bytes each
  const IniConfig c = ParseIniConfig("[Option]\nTitle=" + title + "\nTcpPort=77\n");
  EXPECT_TRUE(c.hasBadLine);
  EXPECT_FALSE(ParseIniConfig("[Option]\nTitle=x\n").hasBadLine);
  EXPECT_EQ(c.tcpPort, 77) << "the lines after it are still read";
  ASSERT_FALSE(c.title.empty());
  // A kept length that divides by three means the cut falls between syllables, never inside one.
  EXPECT_EQ(c.title.size() % 3, 0u) << "no character is cut in half";
  // The kept title is a prefix of the one written.
  EXPECT_EQ(title.compare(0, c.title.size(), c.title), 0);
}

TEST(IniConfig, FilesAreReadWhenPresentAndRefusedWhenTooLarge) {
  char dir[] = "/tmp/kivo-ini-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string small = std::string(dir) + "/NetKivo3.ini";
  const std::string large = std::string(dir) + "/large.ini";
  std::ofstream(small) << "[Option]\nTitle=Station\nTcpPort=1234\n";
  // The large file holds the header plus kMaxIniFileBytes semicolons, so its size is over the
  // limit by the header's length.
  std::ofstream(large) << "[Option]\nTitle=x\n" << std::string(kMaxIniFileBytes, ';');

  // One IniConfig is reused for all three loads. After the refused file it looks missing again,
  // although the first load had set it. This shows that a refused or missing file resets the
  // defaults instead of keeping the earlier values.
  IniConfig c;
  EXPECT_EQ(LoadIniConfig(small, &c), IniStatus::kRead);
  EXPECT_EQ(c.tcpPort, 1234);
  EXPECT_FALSE(c.LooksMissing());
  EXPECT_EQ(LoadIniConfig(large, &c), IniStatus::kTooLarge);
  EXPECT_TRUE(c.LooksMissing()) << "a refused file leaves the defaults";
  EXPECT_EQ(LoadIniConfig(std::string(dir) + "/none.ini", &c), IniStatus::kMissing);
  EXPECT_EQ(c.tcpPort, 13579);
  std::remove(small.c_str());
  std::remove(large.c_str());
  rmdir(dir);
}

// No warning is given for powers of two from 1 up to 2^30.
TEST(IniConfig, PacketSizeWarningForEverySizeNoRunCanUse) {
  EXPECT_EQ(PacketSizeWarning(16384), "");
  EXPECT_EQ(PacketSizeWarning(1), "");
  EXPECT_EQ(PacketSizeWarning(1 << 30), "");
  // 0 is what a missing number ("abc") reads as: not a power of two.
  EXPECT_EQ(PacketSizeWarning(ParseIniConfig("[Option]\nPacketSize=abc\n").packetSize),
            "[Kivo.ini] PacketSize is not 2^n Byte, 0");
  // The value is printed as an unsigned 32-bit number, so INT32_MIN shows as 2147483648. That is a
  // power of two, so the size message is given. The value -1 shows as 4294967295, which is not a
  // power of two.
  EXPECT_EQ(PacketSizeWarning(INT32_MIN), "[Kivo.ini] PacketSize 2147483648 is larger than 1073741824 Byte");
  EXPECT_EQ(PacketSizeWarning(12000), "[Kivo.ini] PacketSize is not 2^n Byte, 12000");
  EXPECT_EQ(PacketSizeWarning(-1), "[Kivo.ini] PacketSize is not 2^n Byte, 4294967295");
}

}  // namespace
}  // namespace kivo
