// Who may connect to the station: the listening address and the list of allowed
// peers (IPv4 addresses and CIDR ranges) as the ini file or the command line give
// them. Plain data; the parsers are pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// Longest AllowedPeers text and most entries accepted; longer lists are refused
// before anything is stored.
constexpr std::size_t kMaxPeerListChars = 4096;
constexpr std::size_t kMaxPeerEntries = 256;

// A strict dotted quad ("10.0.0.5"): four decimal fields of 0 to 255 without
// leading zeros or blanks. The address in host byte order.
bool ParseIpv4(std::string_view text, std::uint32_t* address);
std::string FormatIpv4(std::uint32_t address);

// The address the listener binds: empty, "*" or "0.0.0.0" mean every interface
// (returned as 0); anything else must be one dotted quad. False with error when not.
[[nodiscard]] bool ParseListenAddress(std::string_view text, std::uint32_t* address, std::string* error);

class PeerFilter {
 public:
  // Everyone may connect.
  PeerFilter() = default;

  // A comma-separated list of addresses ("10.0.0.5") and ranges ("10.0.0.0/24");
  // blanks around entries are allowed. Empty text: everyone. False (with error naming
  // the entry and what is wrong) for anything else, and *filter is left unchanged.
  [[nodiscard]] static bool Parse(std::string_view text, PeerFilter* filter, std::string* error);

  bool AllowsEveryone() const { return m_ranges.empty(); }
  bool Allows(std::uint32_t address) const;
  // A peer address as dotted text; text that is not an address is refused unless
  // everyone is allowed.
  bool Allows(const std::string& dotted) const;

 private:
  struct Range {
    std::uint32_t network;
    std::uint32_t mask;
  };
  std::vector<Range> m_ranges;
};

}  // namespace kivo
