/*
 * Parses and formats dotted-quad IPv4 text and builds a PeerFilter made of network and mask pairs.
 * ParseIpv4 reads four fields through ParseField into one host-order number, and both
 * ParseListenAddress and PeerFilter::Parse rely on it. Parse checks the list's size first, splits
 * it on commas and stores the new filter only after every entry has passed. Allows then tests a
 * peer address against each pair.
 */
#include "connections/PeerFilter.h"

namespace kivo {
namespace {

// Only spaces and tabs are removed; any other blank stays in the text and later fails the digit
// check.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A decimal number of 1 to maxDigits digits without a leading zero, at most max.
[[nodiscard]] bool ParseField(std::string_view text, std::size_t maxDigits, std::uint32_t max,
                std::uint32_t* value) {
  // At most three digits means v never exceeds 999, so the loop cannot overflow. For example "256"
  // fails the max check, "010" fails as a leading zero, and "0" alone passes.
  if (text.empty() || text.size() > maxDigits) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  std::uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (v > max) return false;
  *value = v;
  return true;
}

// The printable form of an entry for a message: cut, and without control bytes.
std::string Shown(std::string_view text) {
  std::string shown;
  // At most 40 characters are kept, bytes below 0x20 and 0x7f become '?', and a trailing "..."
  // marks a cut, so a pasted entry cannot put control bytes into an error message.
  for (char c : text.substr(0, 40)) {
    shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  }
  if (text.size() > 40) shown += "...";
  return shown;
}

}  // namespace

bool ParseIpv4(std::string_view text, std::uint32_t* address) {
  std::uint32_t result = 0;
  for (int field = 0; field < 4; ++field) {
    // Fields one to three end at the next dot and the fourth takes the rest, so in "1.2.3.4.5" the
    // last field is "4.5", which fails on its '.'.
    const std::size_t dot = field < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return false;
    std::uint32_t value = 0;
    if (!ParseField(text.substr(0, dot), 3, 255, &value)) return false;
    result = (result << 8) | value;
    text.remove_prefix(field < 3 ? dot + 1 : dot);
  }
  *address = result;
  return true;
}

std::string FormatIpv4(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
         std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

bool ParseListenAddress(std::string_view text, std::uint32_t* address, std::string* error) {
  const std::string_view value = Trim(text);
  if (value.empty() || value == "*") {
    *address = 0;
    return true;
  }
  if (!ParseIpv4(value, address)) {
    *error = "\"" + Shown(value) + "\" is not an IPv4 address (like 192.168.0.10, or * for every "
             "interface)";
    return false;
  }
  return true;
}

bool PeerFilter::Parse(std::string_view text, PeerFilter* filter, std::string* error) {
  // The length is checked before anything else, so the comma count below walks a bounded text.
  if (text.size() > kMaxPeerListChars) {
    *error = "the list of allowed peers is longer than " + std::to_string(kMaxPeerListChars) +
             " characters";
    return false;
  }
  PeerFilter parsed;
  if (Trim(text).empty()) {
    *filter = parsed;
    return true;
  }
  // Every comma adds an entry, empty ones included: "a,,b" counts 3, and the empty one is refused
  // in the loop.
  std::size_t entries = 1;
  for (char c : text) entries += c == ',' ? 1 : 0;
  if (entries > kMaxPeerEntries) {
    *error = "the list of allowed peers has more than " + std::to_string(kMaxPeerEntries) +
             " entries";
    return false;
  }
  parsed.m_ranges.reserve(entries);
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view entry = Trim(text.substr(0, comma));
    if (entry.empty()) {
      *error = "the list of allowed peers has an empty entry";
      return false;
    }
    const std::size_t slash = entry.find('/');
    std::uint32_t address = 0;
    // Without a slash the prefix stays 32, so the entry matches one host.
    std::uint32_t prefix = 32;
    if (!ParseIpv4(entry.substr(0, slash), &address) ||
        (slash != std::string_view::npos &&
         !ParseField(entry.substr(slash + 1), 2, 32, &prefix))) {
      *error = "\"" + Shown(entry) +
               "\" is not an IPv4 address or range (like 10.0.0.5 or 10.0.0.0/24)";
      return false;
    }
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    if ((address & ~mask) != 0) {
      *error = "\"" + Shown(entry) + "\" has host bits set; the range is " +
               FormatIpv4(address & mask) + "/" + std::to_string(prefix);
      return false;
    }
    parsed.m_ranges.push_back({address, mask});
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  *filter = std::move(parsed);
  return true;
}

bool PeerFilter::Allows(std::uint32_t address) const {
  if (m_ranges.empty()) return true;
  for (const Range& range : m_ranges) {
    if ((address & range.mask) == range.network) return true;
  }
  return false;
}

bool PeerFilter::Allows(const std::string& dotted) const {
  // With an empty list even text that is not an address is allowed, because the emptiness check
  // comes before the parse.
  if (m_ranges.empty()) return true;
  std::uint32_t address = 0;
  return ParseIpv4(dotted, &address) && Allows(address);
}

}  // namespace kivo
