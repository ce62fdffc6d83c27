// Command-line options of netkivo3-phone: one table gives the names, the help text
// and the handler of every option.
#include <arpa/inet.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <sstream>

#include "tools/netkivo3-phone/PhoneOptions.h"

namespace kivo::phone {
namespace {

// Succeeds only when the whole text is consumed. from_chars skips no spaces and accepts no '+', so
// " 12" and "+5" fail. A "0x" prefix is skipped only in base 16, so "0x10" fails in base 10. A
// bare "0x" is not stripped, and its trailing 'x' then fails. A negative number into an unsigned T
// fails.
template <typename T>
bool ParseNumber(const std::string& text, T* value, int base = 10) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    begin += 2;
  }
  if (begin == end) return false;
  auto [ptr, ec] = std::from_chars(begin, end, *value, base);
  return ec == std::errc() && ptr == end;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// AF_INET with inet_pton accepts only the four-part dotted decimal form.
bool IsIpv4(const std::string& text) {
  in_addr addr{};
  return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

using Handler = bool (*)(Options&, const std::string&, std::string*);

// Rows with a null handle are headings or --help/--version. ParseOptions returns before it would
// call the handle for those.
struct OptionDef {
  const char* name;     // without the leading "--"; null for a heading
  const char* metavar;  // null for a flag
  const char* help;
  Handler handle;
};

// Always returns false, so a handler can write its result as "check || Fail(...)".
bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

// Decimal only: unlike ParseSize, this takes no K/M/G suffix and no hex.
bool SetUint32(std::uint32_t* field, const std::string& v, std::string* error) {
  return ParseNumber(v, field) || Fail(error, "not a count: " + v);
}

// At-request triggers parse ID/SUB[@K]. Every other kind takes a count through ParseSize, so "2M"
// gives 2097152. Negative counts are refused, including hex words such as 0xFFFFFFFF, which
// ParseSize turns into -1.
bool AddTrigger(Options& o, Trigger::Action action, Trigger::When when, const std::string& v,
                std::string* error) {
  Trigger t;
  t.action = action;
  t.when = when;
  if (when == Trigger::When::kAtRequest) {
    if (!ParseRequestMatch(v, &t.match)) return Fail(error, "not a request ID/SUB[@K]: " + v);
  } else {
    std::int64_t count = 0;
    if (!ParseSize(v, &count) || count < 0) return Fail(error, "not a count: " + v);
    t.count = static_cast<std::uint64_t>(count);
  }
  o.triggers.push_back(t);
  return true;
}

// Accepts suffixes and hex words but must fit 32 signed bits. "2G" (2147483648) is refused, while
// "-2G" (INT32_MIN) and "0xFFFFFFFA" (-6) pass.
bool ParseInt32Size(const std::string& v, std::int32_t* out) {
  std::int64_t size = 0;
  if (!ParseSize(v, &size) || size < INT32_MIN || size > INT32_MAX) return false;
  *out = static_cast<std::int32_t>(size);
  return true;
}

// Heading rows have no name; the help text prints their text as a title.
const OptionDef kOptions[] = {
    {nullptr, nullptr, "Connection", nullptr},
    {"host", "ADDR", "IPv4 address of the station (default 127.0.0.1)",
     [](Options& o, const std::string& v, std::string* e) {
       // The text is stored before it is checked, but a bad address still makes ParseOptions fail.
       o.host = v;
       return IsIpv4(v) || Fail(e, "not an IPv4 address: " + v);
     }},
    {"port", "N", "station's listening port (default 13579)",
     [](Options& o, const std::string& v, std::string* e) {
       return (ParseNumber(v, &o.port) && o.port != 0) || Fail(e, "not a port: " + v);
     }},
    {"source", "ADDR",
     "local address to connect from; the station takes the device id from its last number "
     "(127.0.0.23 gives 23)",
     [](Options& o, const std::string& v, std::string* e) {
       o.source = v;
       return IsIpv4(v) || Fail(e, "not an IPv4 address: " + v);
     }},
    {"connect-wait", "MS",
     "keep retrying while the port is closed, at most this long (default 30000; 0 tries once)",
     [](Options& o, const std::string& v, std::string* e) {
       return SetUint32(&o.connectWaitMs, v, e);
     }},
    {"timeout", "MS", "give up when the station sends nothing for this long (default 0: wait)",
     [](Options& o, const std::string& v, std::string* e) { return SetUint32(&o.timeoutMs, v, e); }},

    {nullptr, nullptr, "Device", nullptr},
    {"protocol-version", "N",
     "version answered to 100/0 in bits 16-31 (default 3; 2 or more takes the packet size, "
     "3 or more the device information)",
     [](Options& o, const std::string& v, std::string* e) {
       // Parsed as a signed number first, then limited to 0-65535 so it fits bits 16-31 of the
       // answer.
       return (ParseNumber(v, &o.protocolVersion) && o.protocolVersion >= 0 &&
               o.protocolVersion <= 0xFFFF) ||
              Fail(e, "not a version 0-65535: " + v);
     }},
    {"packet-size", "N", "packet size used until the station announces one with 100/5 (default 16384)",
     [](Options& o, const std::string& v, std::string* e) {
       std::int32_t size = 0;
       // Goes through ParseInt32Size so "16K" gives 16384. Zero and negative sizes are refused
       // before the cast to unsigned.
       if (!ParseInt32Size(v, &size) || size <= 0) return Fail(e, "not a packet size: " + v);
       o.defaultPacketSize = static_cast<std::uint32_t>(size);
       return true;
     }},
    {"model", "TEXT", "model name in the device information block (default SM-KIVO3)",
     [](Options& o, const std::string& v, std::string*) {
       o.model = v;
       return true;
     }},
    {"serial", "TEXT", "serial number in the device information block (default R58N00000001)",
     [](Options& o, const std::string& v, std::string*) {
       o.serial = v;
       return true;
     }},
    {"info-entry", "TYPE:TEXT", "one more information entry after model and serial (repeatable)",
     [](Options& o, const std::string& v, std::string* e) {
       auto colon = v.find(':');
       std::int32_t type = 0;
       // Only the first colon splits, so "7:a:b" adds type 7 with the text "a:b". TYPE is decimal.
       if (colon == std::string::npos || !ParseNumber(v.substr(0, colon), &type)) {
         return Fail(e, "not TYPE:TEXT: " + v);
       }
       o.extraInfo.emplace_back(type, v.substr(colon + 1));
       return true;
     }},
    {"info-magic", "HEX", "first word of the information block (default 0x12345678)",
     [](Options& o, const std::string& v, std::string* e) {
       // Base 16 with or without a "0x" prefix, so both "12345678" and "0x12345678" work.
       return ParseNumber(v, &o.infoMagic, 16) || Fail(e, "not a hex word: " + v);
     }},

    {nullptr, nullptr, "Partition table and storage", nullptr},
    {"pit", "FILE", "partition table to hold, a .pit file (default: an empty table)",
     [](Options& o, const std::string& v, std::string*) {
       o.pitPath = v;
       return true;
     }},
    {"partition", "NAME:FILE:DEVTYPE[:ID]",
     "add a partition named NAME for the image file FILE with device type DEVTYPE "
     "(0: block size 256; 1, 2, 8: 30 MiB units; 6: 4 MiB; 7: 1 MiB) and id ID "
     "(default: its position, from 1); repeatable, after the --pit entries",
     [](Options& o, const std::string& v, std::string* e) {
       // Splitting on every ':' means a FILE containing a colon gives too many fields and is
       // refused. A trailing colon ("A:b:2:") gives an empty ID, which fails as "not a partition
       // id".
       auto parts = Split(v, ':');
       PartitionSpec p;
       if (parts.size() < 3 || parts.size() > 4 || parts[0].empty() || parts[1].empty() ||
           !ParseNumber(parts[2], &p.deviceType)) {
         return Fail(e, "not NAME:FILE:DEVTYPE[:ID]: " + v);
       }
       p.name = parts[0];
       p.fileName = parts[1];
       if (parts.size() == 4) {
         std::int32_t id = 0;
         if (!ParseNumber(parts[3], &id)) return Fail(e, "not a partition id: " + parts[3]);
         p.id = id;
       }
       o.partitions.push_back(p);
       return true;
     }},
    {"write-pit", "FILE", "write the partition table to FILE and exit without connecting",
     [](Options& o, const std::string& v, std::string*) {
       o.writePitPath = v;
       return true;
     }},
    {"out", "DIR", "write every partition into DIR/NAME (digests as well)",
     [](Options& o, const std::string& v, std::string*) {
       o.outDir = v;
       // The mode is checked only after all arguments, so a later --discard is caught there as a
       // conflict.
       o.store = StoreMode::kFiles;
       return true;
     }},
    {"discard", nullptr, "check sizes only: neither store nor hash the data (for benchmarks)",
     [](Options& o, const std::string&, std::string*) {
       o.store = StoreMode::kDiscard;
       return true;
     }},
    {"smd-requests", "LIST",
     "byte counts the phone asks for in one SMD transfer, comma-separated, with K/M/G "
     "suffixes; \"rest\" asks for the rest of the announced total; -1 ends the list early, "
     "other negative numbers are sent as they are; repeat once per SMD transfer (default: rest)",
     [](Options& o, const std::string& v, std::string* e) {
       // Each use appends one list. "rest" leaves r.size at its SmdRequest default. "1M,rest"
       // gives {1048576, default}. An empty item, as in "1,,2", fails ParseSize. An empty value
       // gives no items and appends an empty list.
       std::vector<SmdRequest> list;
       for (const auto& item : Split(v, ',')) {
         SmdRequest r;
         if (item != "rest" && !ParseSize(item, &r.size)) return Fail(e, "not a size: " + item);
         if (r.size != SmdRequest::kRest && (r.size < INT32_MIN || r.size > INT32_MAX)) {
           return Fail(e, "SMD request beyond 32 bits: " + item);
         }
         list.push_back(r);
       }
       o.smdRequests.push_back(list);
       return true;
     }},

    {nullptr, nullptr, "Faults", nullptr},
    {"handshake-reply", "TEXT",
     "answer the handshake with TEXT (at most 4 bytes, zero-padded), or \"silent\", or \"drop\"",
     [](Options& o, const std::string& v, std::string* e) {
       if (v == "silent") {
         o.handshakeMode = HandshakeMode::kSilent;
       } else if (v == "drop") {
         o.handshakeMode = HandshakeMode::kDrop;
       } else if (v.size() <= 4) {
         o.handshakeMode = HandshakeMode::kAnswer;
         o.handshakeAnswer = v;
       } else {
         return Fail(e, "handshake reply longer than 4 bytes: " + v);
       }
       return true;
     }},
    {"reject", "ID/SUB[@K]:ACKID:VALUE",
     "answer request ID/SUB (only its K-th occurrence with @K) with the acknowledgement "
     "ACKID, VALUE; an ACKID equal to ID changes only the value; repeatable",
     [](Options& o, const std::string& v, std::string* e) {
       auto parts = Split(v, ':');
       AckRule rule;
       // Exactly three fields. ACKID is decimal. VALUE goes through ParseInt32Size, so "-6" and
       // "0xFFFFFFFA" both give -6.
       if (parts.size() != 3 || !ParseRequestMatch(parts[0], &rule.match) ||
           !ParseNumber(parts[1], &rule.ackId) || !ParseInt32Size(parts[2], &rule.value)) {
         return Fail(e, "not ID/SUB[@K]:ACKID:VALUE: " + v);
       }
       o.ackRules.push_back(rule);
       return true;
     }},
    {"silent-after", "N", "answer N requests, then read on but answer nothing (0: after the handshake)",
     [](Options& o, const std::string& v, std::string* e) {
       // The six fault options below differ only in the action and trigger kind they pass to
       // AddTrigger. Each use appends another trigger.
       return AddTrigger(o, Trigger::Action::kSilence, Trigger::When::kAfterRequests, v, e);
     }},
    {"silent-at", "ID/SUB[@K]", "answer nothing from this request on",
     [](Options& o, const std::string& v, std::string* e) {
       return AddTrigger(o, Trigger::Action::kSilence, Trigger::When::kAtRequest, v, e);
     }},
    {"drop-after", "N", "answer N requests, then close the connection (0: after the handshake)",
     [](Options& o, const std::string& v, std::string* e) {
       return AddTrigger(o, Trigger::Action::kDrop, Trigger::When::kAfterRequests, v, e);
     }},
    {"drop-at", "ID/SUB[@K]", "close the connection on receiving this request",
     [](Options& o, const std::string& v, std::string* e) {
       return AddTrigger(o, Trigger::Action::kDrop, Trigger::When::kAtRequest, v, e);
     }},
    {"stall-after-packets", "N", "answer N data packets, then answer nothing more",
     [](Options& o, const std::string& v, std::string* e) {
       return AddTrigger(o, Trigger::Action::kSilence, Trigger::When::kAfterPackets, v, e);
     }},
    {"drop-after-bytes", "N", "close the connection once N data bytes have arrived",
     [](Options& o, const std::string& v, std::string* e) {
       return AddTrigger(o, Trigger::Action::kDrop, Trigger::When::kAfterBytes, v, e);
     }},
    {"info-size", "N", "answer N to 105/0 whatever the information block's size",
     [](Options& o, const std::string& v, std::string* e) {
       // Any 32-bit value is accepted, negative ones included.
       std::int32_t n = 0;
       if (!ParseInt32Size(v, &n)) return Fail(e, "not a size: " + v);
       o.infoSizeLie = n;
       return true;
     }},
    {"pit-size", "N", "answer N to 101/1 whatever the partition table's size",
     [](Options& o, const std::string& v, std::string* e) {
       std::int32_t n = 0;
       if (!ParseInt32Size(v, &n)) return Fail(e, "not a size: " + v);
       o.pitSizeLie = n;
       return true;
     }},

    {nullptr, nullptr, "Output", nullptr},
    {"summary", "FILE", "write the JSON summary to FILE instead of standard output",
     [](Options& o, const std::string& v, std::string*) {
       o.summaryPath = v;
       return true;
     }},
    {"verbose", nullptr, "log every request and answer to standard error",
     [](Options& o, const std::string&, std::string*) {
       o.verbose = true;
       return true;
     }},
    {"help", nullptr, "show this text and exit", nullptr},
    {"version", nullptr, "show the version and exit", nullptr},
};

// Linear search. Heading rows are skipped by their null name, so a heading's text never matches an
// option.
const OptionDef* FindOption(const std::string& name) {
  for (const auto& def : kOptions) {
    if (def.name && name == def.name) return &def;
  }
  return nullptr;
}

constexpr const char kIntro[] =
    "Usage: netkivo3-phone [OPTIONS]\n"
    "\n"
    "A simulated phone boot loader in download mode. It connects to a NetKivo3 station,\n"
    "answers the handshake and every request of a run (initialisation, device information,\n"
    "partition table, image blocks, SMD and modem transfers, close and reboot), stores or\n"
    "digests what it receives, and prints a JSON summary when the connection ends.\n"
    "Faults can be injected to try the station's error handling.\n";

constexpr const char kOutro[] =
    "\n"
    "Example:\n"
    "  netkivo3-phone --source 127.0.0.23 --port 13579 \\\n"
    "      --partition BOOT:boot.img:2 --partition SYSTEM:system.img:2 --out /tmp/phone23\n"
    "\n"
    "Summary (JSON, one object): host, port, source, handshake {seen, ok, answer},\n"
    "host_version, slot, packet_size, total_bytes, options {lock, erase, t_flash,\n"
    "rtn_for_sprint}, close_seen, reboot_seen, requests [{id, sub, name, data, ack\n"
    "[id, value] or null, raw_bytes, fault}], packets, data_bytes, blocks_began_ns,\n"
    "blocks_ended_ns (the monotonic clock when blocks began and the last one was\n"
    "answered, 0 without blocks), partition_table\n"
    "{source, size, entries, sha256, replaced}, partitions [{name, form, partition_id,\n"
    "file_name, size, blocks, sha256, complete}], violations, faults, storage_error,\n"
    "end, exit_code.\n"
    "\n"
    "Checks: a block completion whose size does not fit the announced bytes is refused\n"
    "with -1,-6, one for a partition the table lacks with -1,-4; other departures from\n"
    "the protocol are only listed under \"violations\". --reject on a request answered\n"
    "with raw bytes (101/2 while reading the table, 105/1) sends the 8 bytes instead.\n"
    "\n"
    "Exit codes:\n"
    "  0  the station closed the session (103/0) and broke no protocol rule\n"
    "  1  the connection ended without a close request (station failed, hung up, timed\n"
    "     out, or an injected fault ended it)\n"
    "  2  bad options or unreadable partition table\n"
    "  3  could not connect within --connect-wait\n"
    "  4  the station closed the session but broke a protocol rule (see \"violations\")\n"
    "  5  the summary, a partition file or --write-pit could not be written\n";

// Word-wraps text to lines of at most width columns, each starting with indent.
std::string Wrap(const std::string& text, const std::string& indent, std::size_t width) {
  // Words are split on any whitespace. A line breaks only when it already holds a word, so a word
  // longer than width still gets a line of its own rather than leaving an empty line. With indent
  // "      " and width 80, each line holds at most 80 characters unless one word is longer.
  std::string out;
  std::string line = indent;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    if (line.size() > indent.size() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line = indent;
    }
    if (line.size() > indent.size()) line += ' ';
    line += word;
  }
  return out + line + "\n";
}

}  // namespace

// For example, "101/2@3" gives id 101, sub 2 and occurrence 3. '@' is searched for only after the
// slash. "@0" is refused, and without '@' the occurrence keeps its RequestMatch default. *match is
// written only on success.
bool ParseRequestMatch(const std::string& text, RequestMatch* match) {
  auto slash = text.find('/');
  if (slash == std::string::npos) return false;
  auto at = text.find('@', slash);
  std::string sub = text.substr(slash + 1, at == std::string::npos ? std::string::npos : at - slash - 1);
  RequestMatch m;
  if (!ParseNumber(text.substr(0, slash), &m.id) || !ParseNumber(sub, &m.sub)) return false;
  if (at != std::string::npos &&
      (!ParseNumber(text.substr(at + 1), &m.occurrence) || m.occurrence == 0)) {
    return false;
  }
  *match = m;
  return true;
}

// A hex word takes no suffix: "0x1K" fails, and "0xFFFFFFFF" gives -1. Decimal numbers may be
// negative and take one K/M/G suffix, a power of 1024, so "4k" gives 4096. A suffix alone ("K")
// leaves no digits and fails. The range is checked before multiplying, so the product cannot
// overflow int64.
bool ParseSize(const std::string& text, std::int64_t* value) {
  if (text.empty()) return false;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    std::uint32_t word = 0;  // a hex word, taken as its 32-bit two's complement value
    if (!ParseNumber(text, &word, 16)) return false;
    *value = static_cast<std::int32_t>(word);
    return true;
  }
  std::int64_t scale = 1;
  std::string digits = text;
  switch (text.back()) {
    case 'K': case 'k': scale = 1LL << 10; break;
    case 'M': case 'm': scale = 1LL << 20; break;
    case 'G': case 'g': scale = 1LL << 30; break;
    default: break;
  }
  if (scale != 1) digits.pop_back();
  std::int64_t n = 0;
  if (!ParseNumber(digits, &n)) return false;
  if (n > INT64_MAX / scale || n < INT64_MIN / scale) return false;
  *value = n * scale;
  return true;
}

// Every argument must start with "--" and carry its value either as "--name=value" or as the next
// argument. --help and --version return as soon as they are seen, after earlier options have
// already been applied.
ParseOutcome ParseOptions(int argc, const char* const* argv, Options* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      *error = "unexpected argument: " + arg;
      return ParseOutcome::kError;
    }
    const std::size_t eq = arg.find('=');
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const bool inlineValue = eq != std::string::npos;
    std::string value = inlineValue ? arg.substr(eq + 1) : std::string();
    const OptionDef* def = FindOption(name);
    if (!def) {
      *error = "unknown option: --" + name;
      return ParseOutcome::kError;
    }
    if (name == "help") return ParseOutcome::kHelp;
    if (name == "version") return ParseOutcome::kVersion;
    // A value comes after "=" or as the next argument; flags take none.
    const bool wantsValue = def->metavar != nullptr;
    // Fails for a flag given "=value", or for a valued option that has neither an inline value nor
    // a following argument.
    if (inlineValue != wantsValue && !(wantsValue && i + 1 < argc)) {
      *error = "--" + name + (wantsValue ? " needs a value" : " takes no value");
      return ParseOutcome::kError;
    }
    // The next argument is taken even if it starts with "--", so "--model --verbose" sets the
    // model to "--verbose".
    if (wantsValue && !inlineValue) value = argv[++i];
    if (!def->handle(*options, value, error)) {
      *error = "--" + name + ": " + *error;
      return ParseOutcome::kError;
    }
  }
  // Reached by "--out=" with an empty inline value, which the handler accepts.
  if (options->store == StoreMode::kFiles && options->outDir.empty()) {
    *error = "--out needs a folder";
    return ParseOutcome::kError;
  }
  if (!options->outDir.empty() && options->store == StoreMode::kDiscard) {
    *error = "--out and --discard exclude each other";
    return ParseOutcome::kError;
  }
  return ParseOutcome::kRun;
}

// Heading rows become blank-line-separated titles. Each option prints its name and metavar, then
// help wrapped to 80 columns under a six-space indent.
std::string HelpText() {
  std::string text = kIntro;
  for (const auto& def : kOptions) {
    if (!def.name) {
      text += "\n";
      text += def.help;
      text += ":\n";
      continue;
    }
    std::string head = std::string("  --") + def.name;
    if (def.metavar) head += std::string(" ") + def.metavar;
    text += head + "\n" + Wrap(def.help, "      ", 80);
  }
  return text + kOutro;
}

}  // namespace kivo::phone
