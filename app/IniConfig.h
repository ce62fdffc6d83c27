// NetKivo3.ini, the station's configuration file: every key the program reads, its
// default, and the reading rules (section and key names ignore case; a missing key
// gives its default; integers are read like a decimal text-to-integer conversion;
// a flag is on when its integer is not 0). Toolkit-free, no threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivo {

constexpr const char* kIniFileName = "NetKivo3.ini";
// Larger files are refused before they are read: a configuration is a few lines.
constexpr std::size_t kMaxIniFileBytes = 64 * 1024;
// Every value is a text of at most this many characters; longer ones are cut.
constexpr std::size_t kMaxIniValueChars = 259;

struct IniConfig {
  bool fileRead = false;       // the file existed and was read
  // A line could not be read whole (too long for the reader, or malformed); the
  // reader goes on after it, so a key on it may be cut or missing.
  bool hasBadLine = false;

  // [Option]
  std::string multiPort;       // exactly "ON": eight slots
  std::string title = "Android";  // the default marks a missing file
  int factoryResetTime = 1;    // seconds
  int tcpPort = 13579;
  int timeout = 300000;        // milliseconds per blocking call
  int packetSize = 16384;      // bytes
  bool optionEnable = true;
  bool phoneEnable = false;
  bool deviceInfo = false;     // the DeviceInfo box may be used
  bool rtnForSprint = false;   // the RTN for Sprint box is shown
  bool qnp = false;            // the fifth file button reads "PATCH"
  std::string indicatorPort;   // as written; ResolveIndicatorPort gives the device
  std::string listenAddress;   // empty: every interface (ParseListenAddress)
  std::string allowedPeers;    // empty: everyone (PeerFilter::Parse)
  bool lineMode = false;       // every device starts when it takes a slot
  // [APOption] and [CPOption]: the option boxes' first states
  bool rePartition = false;
  bool autoReboot = true;
  bool fResetTime = true;
  bool phoneEfsClear = false;
  bool phoneBootUpdate = false;
  bool flashLock = false;
  bool nandErase = false;
  bool tFlash = false;
  // [ButtonOption]: the file rows that may be used
  bool bootloader = true;
  bool pda = true;
  bool phone = true;
  bool csc = true;
  bool umsPatch = true;
  // [Results]: the device records (empty: the defaults the records choose)
  std::string resultsDatabase;  // a SQLite path, a postgresql:// URL, or "off"
  std::string resultsStation;   // default: the host name
  std::string resultsOperator;
  std::string resultsWorkOrder;
  // [Web]: the read-only web view ("" off; ADDR:PORT, or PORT for 127.0.0.1)
  std::string webListen;

  int SlotCount() const { return multiPort == "ON" ? 8 : 1; }
  // No file, or a file without a Title (or with the placeholder "Android").
  bool LooksMissing() const { return !fileRead || title == "Android"; }
  std::string DisplayTitle() const { return title == "Android" ? std::string() : title; }
};

enum class IniStatus { kRead, kMissing, kTooLarge, kUnreadable };

// Reads path into config (defaults for everything when it is not read).
[[nodiscard]] IniStatus LoadIniConfig(const std::string& path, IniConfig* config);
// Reads the text of an ini file.
IniConfig ParseIniConfig(std::string_view text);

// Leading white space, an optional sign, digits; anything else ends the number; no
// digits give 0. Values beyond the 32-bit range are held at its ends.
int IniInteger(std::string_view text);

// The text for a packet size no run can use: one that is not a power of two (0
// included, and so every value that is not a number) or is larger than 1073741824.
// Empty when the size is usable.
std::string PacketSizeWarning(int packetSize);

}  // namespace kivo
