/*
 * Reads the station's ini text into an IniConfig. LoadIniConfig resets the record to its defaults,
 * refuses a file larger than kMaxIniFileBytes, reads it whole and hands the text to
 * ParseIniConfig. The parser looks up the text keys one by one, then walks two member-pointer
 * tables, one for integers and one for flags. Every lookup goes through Lookup, so each value is
 * cut the same way before IniInteger converts it. A key absent from the text leaves its field's
 * default.
 */
#include "app/IniConfig.h"

#include <INIReader.h>

#include <cstdint>
#include <cstdio>

#include "firmware/TransferUnits.h"
#include "platform/File.h"
#include "platform/Utf8.h"

namespace kivo {
namespace {

// One table row: where a key lives and which IniConfig member it fills, so that the parse loops
// can assign through config.*k.field without a line per key.
template <typename T>
struct IniKey {
  const char* section;
  const char* key;
  T IniConfig::*field;
};
// A new integer key needs only a row here; its default stays in IniConfig.
constexpr IniKey<int> kIntegerKeys[] = {
    {"Option", "FactoryResetTime", &IniConfig::factoryResetTime},
    {"Option", "TcpPort", &IniConfig::tcpPort},
    {"Option", "Timeout", &IniConfig::timeout},
    {"Option", "PacketSize", &IniConfig::packetSize},
};

// Each flag is read as an integer and is on when that integer is not 0.
constexpr IniKey<bool> kFlagKeys[] = {
    {"APOption", "RePartition", &IniConfig::rePartition},
    {"APOption", "AutoReboot", &IniConfig::autoReboot},
    {"APOption", "FResetTime", &IniConfig::fResetTime},
    {"CPOption", "PhoneEFSClear", &IniConfig::phoneEfsClear},
    {"CPOption", "PhoneBootUpdate", &IniConfig::phoneBootUpdate},
    {"APOption", "FlashLock", &IniConfig::flashLock},
    {"APOption", "NandErase", &IniConfig::nandErase},
    {"APOption", "TFlash", &IniConfig::tFlash},
    {"ButtonOption", "Bootloader", &IniConfig::bootloader},
    {"ButtonOption", "PDA", &IniConfig::pda},
    {"ButtonOption", "Phone", &IniConfig::phone},
    {"ButtonOption", "CSC", &IniConfig::csc},
    {"ButtonOption", "UMS/PATCH", &IniConfig::umsPatch},
    {"Option", "OptionEnable", &IniConfig::optionEnable},
    {"Option", "PhoneEnable", &IniConfig::phoneEnable},
    {"Option", "DeviceInfo", &IniConfig::deviceInfo},
    {"Option", "RtnForSprint", &IniConfig::rtnForSprint},
    {"Option", "QNP", &IniConfig::qnp},
    {"Option", "LineMode", &IniConfig::lineMode},
};

// The value of a key as the program sees it: the first occurrence only (the reader
// joins repeated keys and continuation lines with line breaks), at most
// kMaxIniValueChars characters, never cut inside a character.
bool Lookup(const INIReader& reader, const char* section, const char* key, std::string* value) {
  // A missing key returns false before anything is stored, so the caller keeps the field's
  // default.
  if (!reader.HasValue(section, key)) return false;
  std::string text = reader.Get(section, key, "");
  // When there is no line break, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\n'));
  text.resize(platform::Utf8PrefixBytes(text, kMaxIniValueChars));
  *value = std::move(text);
  return true;
}

}  // namespace

// Example: "  -42abc" skips the spaces, takes the sign, reads 42, stops at 'a' and gives -42.
// "99999999999" gives 2147483647, and "-99999999999" gives -2147483648.
int IniInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Holding the value at INT32_MAX + 1 keeps a long digit run from overflowing 64 bits. It also
    // lets the negation below reach INT32_MIN exactly.
    if (value > std::int64_t{INT32_MAX} + 1) value = std::int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int>(value);
}

IniConfig ParseIniConfig(std::string_view text) {
  IniConfig config;
  const INIReader reader(text.data(), text.size());
  config.fileRead = true;
  // A positive result names a line the reader could not parse. Parsing still goes on, so later
  // keys are read.
  config.hasBadLine = reader.ParseError() > 0;
  Lookup(reader, "Option", "MultiPort", &config.multiPort);
  Lookup(reader, "Option", "Title", &config.title);
  Lookup(reader, "Option", "IndicatorPort", &config.indicatorPort);
  Lookup(reader, "Option", "ListenAddress", &config.listenAddress);
  Lookup(reader, "Option", "AllowedPeers", &config.allowedPeers);
  Lookup(reader, "Results", "Database", &config.resultsDatabase);
  Lookup(reader, "Results", "Station", &config.resultsStation);
  Lookup(reader, "Results", "Operator", &config.resultsOperator);
  Lookup(reader, "Results", "WorkOrder", &config.resultsWorkOrder);
  Lookup(reader, "Web", "Listen", &config.webListen);
  std::string value;
  // value is shared between keys. It is only used when Lookup returns true, and a true return
  // always means Lookup has just overwritten it.
  for (const IniKey<int>& k : kIntegerKeys) {
    if (Lookup(reader, k.section, k.key, &value)) config.*k.field = IniInteger(value);
  }
  for (const IniKey<bool>& k : kFlagKeys) {
    // "2" and "-1" turn a flag on, while "0", "" and "abc" turn it off.
    if (Lookup(reader, k.section, k.key, &value)) config.*k.field = IniInteger(value) != 0;
  }
  return config;
}

IniStatus LoadIniConfig(const std::string& path, IniConfig* config) {
  *config = IniConfig{};
  platform::File file;
  if (!file.OpenRead(path)) return IniStatus::kMissing;
  const std::int64_t size = file.Size();
  // A negative size means the size could not be taken. It is checked before the unsigned cast on
  // the next line.
  if (size < 0) return IniStatus::kUnreadable;
  if (static_cast<std::uint64_t>(size) > kMaxIniFileBytes) return IniStatus::kTooLarge;
  std::string text(static_cast<std::size_t>(size), '\0');
  // A short read counts as unreadable rather than parsing part of the file.
  if (file.ReadAt(0, text.data(), text.size()) != size) return IniStatus::kUnreadable;
  *config = ParseIniConfig(text);
  return IniStatus::kRead;
}

// Returns empty for a usable size. The size is printed as unsigned, so a negative size shows as a
// large number, for example -1 prints as 4294967295.
std::string PacketSizeWarning(int packetSize) {
  if (transfer::IsUsablePacketSize(packetSize)) return {};
  const auto v = static_cast<std::uint32_t>(packetSize);
  char text[96];
  // IsUsablePacketSize has already refused this value, so a power of two here is reported as too
  // large.
  if (transfer::IsPowerOfTwo(v)) {
    std::snprintf(text, sizeof text, "[Kivo.ini] PacketSize %u is larger than %u Byte", v,
                  transfer::kMaxPacketSize);
  } else {
    std::snprintf(text, sizeof text, "[Kivo.ini] PacketSize is not 2^n Byte, %u", v);
  }
  return text;
}

}  // namespace kivo
