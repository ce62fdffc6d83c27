// The readers of ListenAddress and AllowedPeers: what they accept, what they match,
// and that every bad entry is refused with a reason instead of being half-read.
#include <gtest/gtest.h>

#include <string>

#include "connections/PeerFilter.h"

namespace kivo {
namespace {

TEST(PeerFilter, ListsMatchTheirAddressesAndRangesOnly) {
  struct Case {
    const char* list;
    const char* peer;
    bool allowed;
  };
  const Case cases[] = {
      {"", "203.0.113.9", true},  // no list: everyone, as before
      {"  ", "10.0.0.1", true},
      {"10.0.0.5", "10.0.0.5", true},
      {"10.0.0.5", "10.0.0.6", false},
      {"10.0.0.0/24", "10.0.0.255", true},
      {"10.0.0.0/24", "10.0.1.0", false},
      {" 10.0.0.0/24 , 127.0.4.9 ", "127.0.4.9", true},
      {"0.0.0.0/0", "198.51.100.1", true},
      {"127.0.0.1/32", "127.0.0.2", false},
      {"10.0.0.0/8", "not an address", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.peer);
    PeerFilter filter;
    std::string error;
    ASSERT_TRUE(PeerFilter::Parse(c.list, &filter, &error)) << error;
    EXPECT_EQ(filter.Allows(std::string(c.peer)), c.allowed);
  }
}

TEST(PeerFilter, BadListsAreRefusedAndLeaveTheFilterAsItWas) {
  // One leading entry plus kMaxPeerEntries appended gives kMaxPeerEntries + 1 entries, one over
  // the bound.
  const std::string tooMany = [] {
    std::string text = "10.0.0.1";
    for (std::size_t i = 0; i < kMaxPeerEntries; ++i) text += ",10.0.0.1";
    return text;
  }();
  // All spaces: a blank list would otherwise parse as allow-all, so only the length can make it
  // fail.
  const std::string tooLong(kMaxPeerListChars + 1, ' ');
  // Covers octets over 255, too few or too many parts, leading zeros, prefixes over 32 or with
  // leading zeros, host bits outside the prefix, empty entries, names and space-separated lists.
  const std::string cases[] = {"10.0.0.256", "10.0.0", "10.0.0.1.2", "010.0.0.1",
                               "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/024", "10.0.0.5/24",
                               "10.0.0.1,", ",10.0.0.1", "10.0.0.1,,10.0.0.2", "host.example",
                               "10.0.0.1 10.0.0.2", "-1.0.0.0", "1.2.3.4/8/8", tooMany, tooLong};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    PeerFilter filter;
    ASSERT_TRUE(PeerFilter::Parse("127.0.0.1", &filter, nullptr));
    std::string error;
    EXPECT_FALSE(PeerFilter::Parse(text, &filter, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(filter.Allows(std::string("127.0.0.1")));
    EXPECT_FALSE(filter.Allows(std::string("127.0.0.2")));
  }
}

TEST(PeerFilter, ListenAddressIsEveryInterfaceOrOneDottedQuad) {
  // Starts at 99 so that each accepted wildcard visibly writes 0.
  std::uint32_t address = 99;
  std::string error;
  for (const char* any : {"", "*", " * "}) {
    EXPECT_TRUE(ParseListenAddress(any, &address, &error)) << any;
    EXPECT_EQ(address, 0u);
  }
  EXPECT_TRUE(ParseListenAddress("127.0.0.2", &address, &error));
  // 127, 0, 0, 2 read as one number in host order give 0x7f000002.
  EXPECT_EQ(address, 0x7f000002u);
  for (const char* bad : {"localhost", "127.0.0.2:80", "::1", "1.2.3"}) {
    EXPECT_FALSE(ParseListenAddress(bad, &address, &error)) << bad;
  }
}

}  // namespace
}  // namespace kivo
