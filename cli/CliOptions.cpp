/*
 * Parses the command line against one table of options and builds the help from the same table, so
 * an entry added to kOptions is both accepted and documented. Each entry pairs an option name with
 * its argument label (null for a switch), its help text and a plain function pointer that checks
 * the value and stores it in CliOptions; templates bind the target field and, for numbers, the
 * inclusive bounds. ParseCliOptions finds each argument's entry, takes its value after '=' or from
 * the next argument and hands it to that function, stopping at the first error.
 */
#include "cli/CliOptions.h"

#include "firmware/TransferUnits.h"

#include <climits>
#include <cstring>

namespace kivo::cli {
namespace {

using Apply = bool (*)(CliOptions&, const std::string& value, std::string* error);

struct OptionSpec {
  const char* name;
  const char* argument;  // nullptr: a switch
  const char* help;
  Apply apply;
};

// Accepts an optional '-' and then digits only, with no '+', spaces or empty digit run; the
// 11-character cap keeps the long long accumulation from overflowing, and the range check comes
// before the cast to int. "007" gives 7, while "-" and "+5" fail.
bool ParseInt(const std::string& text, long long low, long long high, int* out) {
  if (text.empty() || text.size() > 11) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  if (text[0] == '-') value = -value;
  // Low and high lie inside int for every caller here, so the cast keeps the value.
  if (value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

// The error omits the option's name, which the parser puts in front: --start-at 9 ends as
// "--start-at expects a whole number from 1 to 8, not "9"".
template <std::optional<int> CliOptions::*Field, long long Low, long long High>
bool IntOption(CliOptions& options, const std::string& value, std::string* error) {
  int parsed = 0;
  if (!ParseInt(value, Low, High, &parsed)) {
    *error = "expects a whole number from " + std::to_string(Low) + " to " +
             std::to_string(High) + ", not \"" + value + "\"";
    return false;
  }
  options.*Field = parsed;
  return true;
}

// Exact text only, so "08" or "8 " is refused.
bool SlotsOption(CliOptions& options, const std::string& value, std::string* error) {
  if (value != "1" && value != "8") {
    *error = "expects 1 or 8, not \"" + value + "\"";
    return false;
  }
  options.slots = value == "1" ? 1 : 8;
  return true;
}

// The range test and IsUsablePacketSize share one message, so a value failing either gets the same
// text.
bool PacketSizeOption(CliOptions& options, const std::string& value, std::string* error) {
  int parsed = 0;
  if (!ParseInt(value, 1, static_cast<int>(transfer::kMaxPacketSize), &parsed) ||
      !transfer::IsUsablePacketSize(parsed)) {
    *error = "expects a power of two from 1 to 1073741824, not \"" + value + "\"";
    return false;
  }
  options.packetSize = parsed;
  return true;
}

// Any text is taken, and whether the file exists is not checked here; as with every option, a
// repeated one overwrites the earlier value.
template <int Role>
bool RoleOption(CliOptions& options, const std::string& value, std::string*) {
  options.rolePath[Role] = value;
  return true;
}

bool PitOption(CliOptions& options, const std::string& value, std::string*) {
  options.pitPath = value;
  return true;
}

bool IniOption(CliOptions& options, const std::string& value, std::string*) {
  options.iniPath = value;
  return true;
}

template <std::optional<std::string> CliOptions::*Field>
bool TextOption(CliOptions& options, const std::string& value, std::string*) {
  options.*Field = value;
  return true;
}

// Paired switches such as --auto-reboot and --no-auto-reboot write the same field, so whichever
// comes last on the line counts; a field no option touches stays an empty optional.
template <std::optional<bool> CliOptions::*Field, bool On>
bool Switch(CliOptions& options, const std::string&, std::string*) {
  options.*Field = On;
  return true;
}

// The table order is the help order; Find returns the first match, so each name must appear once.
constexpr OptionSpec kOptions[] = {
    {"--ini", "PATH", "read this ini file instead of NetKivo3.ini in the current directory",
     IniOption},
    {"--bl", "FILE", "the BL file (selects the BL role)", RoleOption<ROLE_BL>},
    {"--ap", "FILE", "the AP file (selects the AP role)", RoleOption<ROLE_AP>},
    {"--cp", "FILE", "the CP file (selects the CP role)", RoleOption<ROLE_CP>},
    {"--csc", "FILE", "the CSC file (selects the CSC role)", RoleOption<ROLE_CSC>},
    {"--ums", "FILE", "the UMS/PATCH file (selects the UMS role)", RoleOption<ROLE_UMS>},
    {"--pit", "FILE", "the partition table file", PitOption},
    {"--start-at", "N", "start the run when N devices are connected (default: the slot count)",
     IntOption<&CliOptions::startAt, 1, 8>},
    {"--slots", "1|8", "slot count (ini MultiPort: ON gives 8, anything else 1)", SlotsOption},
    {"--port", "N",
     "TCP port to listen on (ini TcpPort, default 13579); 0 picks a free port, which the "
     "\"Listening on port\" line shows",
     IntOption<&CliOptions::port, 0, 65535>},
    {"--timeout", "MS", "time-out of every send and receive (ini Timeout, default 300000)",
     IntOption<&CliOptions::timeoutMs, 1, INT_MAX>},
    {"--packet-size", "BYTES", "transfer packet size, a power of two (ini PacketSize, default 16384)",
     PacketSizeOption},
    {"--factory-reset-time", "S",
     "wait after closing when --reset-time is on (ini FactoryResetTime, default 1)",
     IntOption<&CliOptions::factoryResetTime, 0, INT_MAX>},
    {"--line", nullptr,
     "line mode (ini LineMode): every device starts as soon as it takes a slot, until "
     "Ctrl+C",
     Switch<&CliOptions::lineMode, true>},
    {"--listen-address", "ADDR",
     "the local IPv4 address to listen on (ini ListenAddress; default: every interface)",
     TextOption<&CliOptions::listenAddress>},
    {"--allowed-peers", "LIST",
     "comma-separated IPv4 addresses and CIDR ranges that may connect (ini AllowedPeers; "
     "default: everyone)",
     TextOption<&CliOptions::allowedPeers>},
    {"--max-wait", "S",
     "start after S seconds with the devices connected by then, even if fewer than --start-at "
     "(default: wait as long as it takes)",
     IntOption<&CliOptions::maxWaitS, 1, INT_MAX>},
    {"--repartition", nullptr, "send the partition table before writing",
     Switch<&CliOptions::rePartition, true>},
    {"--auto-reboot", nullptr, "reboot every device after closing (ini AutoReboot, default on)",
     Switch<&CliOptions::autoReboot, true>},
    {"--no-auto-reboot", nullptr, "do not reboot", Switch<&CliOptions::autoReboot, false>},
    {"--reset-time", nullptr,
     "wait --factory-reset-time seconds instead of 1 after closing (ini FResetTime, default on)",
     Switch<&CliOptions::fResetTime, true>},
    {"--no-reset-time", nullptr, "wait 1 second after closing",
     Switch<&CliOptions::fResetTime, false>},
    {"--flash-lock", nullptr, "send the lock request before writing",
     Switch<&CliOptions::flashLock, true>},
    {"--nand-erase", nullptr, "erase the whole flash before writing",
     Switch<&CliOptions::nandErase, true>},
    {"--t-flash", nullptr, "write to the memory card", Switch<&CliOptions::tFlash, true>},
    {"--efs-clear", nullptr, "clear the phone's EFS", Switch<&CliOptions::efsClear, true>},
    {"--boot-update", nullptr, "update the phone's boot loader",
     Switch<&CliOptions::bootUpdate, true>},
    {"--device-info", nullptr,
     "read every device's model name and serial number instead of writing",
     Switch<&CliOptions::deviceInfo, true>},
    {"--rtn-for-sprint", nullptr, "send the carrier return request at the end",
     Switch<&CliOptions::rtnForSprint, true>},
    {"--results", "PATH|URL|off",
     "where the device records go (ini [Results] Database): a SQLite file, a postgresql:// "
     "URL (through the default SQLite file), or off; default "
     "$XDG_STATE_HOME/netkivo3/results.db",
     TextOption<&CliOptions::results>},
    {"--operator", "NAME", "the operator the records name (ini [Results] Operator)",
     TextOption<&CliOptions::operatorName>},
    {"--work-order", "TEXT", "the work order or lot the records name (ini [Results] WorkOrder)",
     TextOption<&CliOptions::workOrder>},
    {"--events", "FILE|-",
     "write the JSON event stream (one object per line, see docs/EVENTS.md) to FILE; - "
     "writes it to standard output and the console's own lines to standard error",
     TextOption<&CliOptions::events>},
    {"--http", "ADDR:PORT",
     "serve the read-only web view (status, records, events, metrics and a page) on "
     "ADDR:PORT (ini [Web] Listen); PORT alone binds 127.0.0.1 only; off by default",
     TextOption<&CliOptions::http>},
};

// Exact, case-sensitive comparison over the whole table; nullptr for a name not in it.
const OptionSpec* Find(const std::string& name) {
  for (const OptionSpec& option : kOptions) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

}  // namespace

// Options are stored as they are read, so after kError options holds those before the bad one;
// --help, -h and --version end parsing where they stand, leaving the rest unread.
ParseOutcome ParseCliOptions(int argc, const char* const* argv, CliOptions* options,
                             std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return ParseOutcome::kHelp;
    if (arg == "--version") return ParseOutcome::kVersion;
    std::string value;
    bool inlineValue = false;
    // Only a "--" argument is split, at its first '=': "--operator=a=b" gives name --operator and
    // value "a=b", and "--port=" gives an empty value that ParseInt refuses. Without "--" the
    // whole argument is looked up and reported as unknown.
    if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      inlineValue = true;
    }
    const OptionSpec* option = Find(arg);
    if (!option) {
      *error = "unknown option \"" + arg + "\"";
      return ParseOutcome::kError;
    }
    // The next argument is taken as the value even when it looks like an option: "--operator
    // --line" names the operator "--line".
    if (option->argument && !inlineValue) {
      if (i + 1 >= argc) {
        *error = arg + " needs " + option->argument;
        return ParseOutcome::kError;
      }
      value = argv[++i];
    } else if (!option->argument && inlineValue) {
      *error = arg + " takes no value";
      return ParseOutcome::kError;
    }
    std::string why;
    // why comes from the apply function and is joined after the name, as in "--slots expects 1 or
    // 8, not "4"".
    if (!option->apply(*options, value, &why)) {
      *error = arg + " " + why;
      return ParseOutcome::kError;
    }
  }
  return ParseOutcome::kRun;
}

// Fixed prose, then one line per table entry, then the options and exit status that live outside
// the table.
std::string CliHelpText() {
  std::string text =
      "Usage: netkivo3-cli [OPTION]...\n"
      "Flashes firmware into phones in download mode, or reads their device information,\n"
      "over TCP: the phones connect to this station, each takes one of the slots, and\n"
      "when --start-at devices are connected one run serves them all at once. Every\n"
      "report is printed as a log line (\"<ID:slot/id> text\", \"<OSM> text\"); progress\n"
      "shows as a bar per slot on a terminal and as a line per tenth otherwise. Message\n"
      "boxes go to standard error. One run, then the program ends; with --line every\n"
      "device runs on its own as soon as it connects, until Ctrl+C.\n"
      "\n"
      "Settings come from NetKivo3.ini in the current directory when there is one (a\n"
      "warning, then the defaults, when there is none); the options below override it.\n"
      "The ini file's enable flags (ButtonOption, OptionEnable, PhoneEnable, DeviceInfo)\n"
      "only concern the window: on the command line every role and option may be used.\n"
      "A run needs a file, --repartition, --device-info or --rtn-for-sprint.\n"
      "\nOptions:\n";
  for (const OptionSpec& option : kOptions) {
    std::string left = std::string("  ") + option.name;
    if (option.argument) left += std::string(" ") + option.argument;
    // Two columns split at 28 characters: "  --port N" (10) is padded with 18 spaces; a left part
    // of 28 or more ends its line, and the help starts on the next line, indented 28.
    if (left.size() < 28) {
      left.resize(28, ' ');
    } else {
      left += "\n" + std::string(28, ' ');
    }
    text += left + option.help + "\n";
  }
  // These lines are aligned by hand to the same 28-character column, since -h and --help are
  // handled in the parser, not in the table.
  text +=
      "  -h, --help                show this help and exit\n"
      "  --version                 show the version and exit\n"
      "\nExit status:\n"
      "  0  every device passed (with --line: every device served before Ctrl+C)\n"
      "  1  a device failed, no device was served, or a record could not be written\n"
      "  2  a usage or setup error (bad option, unreadable file, no listening socket,\n"
      "     a results database that cannot be opened or written)\n";
  return text;
}

}  // namespace kivo::cli
