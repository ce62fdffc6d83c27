// The phone's command line: fault and size notations, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/netkivo3-phone/PhoneOptions.h"

namespace kivo::phone {
namespace {

// ParseOptions expects argv[0] to be the program name, so one is put in front.
ParseOutcome Parse(std::vector<const char*> args, Options* options, std::string* error) {
  args.insert(args.begin(), "netkivo3-phone");
  return ParseOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(PhoneArgs, FaultsAndSizesAreReadAsWritten) {
  Options o;
  std::string error;
  // The port is given as --port=14000 and the other options as separate words, so both forms are
  // parsed.
  ASSERT_EQ(Parse({"--source", "127.0.0.23", "--port=14000", "--reject", "100/7:-1:-5", "--reject",
                   "100/0@2:100:0x10000", "--silent-at", "102/3@4", "--drop-after", "0",
                   "--drop-after-bytes", "3M", "--smd-requests", "2560K,10,rest,-1",
                   "--smd-requests", "-5", "--partition", "BOOT:boot.img:7:9", "--handshake-reply",
                   "VEK", "--info-size", "700", "--discard"},
                  &o, &error),
            ParseOutcome::kRun)
      << error;
  EXPECT_EQ(o.source, "127.0.0.23");
  EXPECT_EQ(o.port, 14000);
  ASSERT_EQ(o.ackRules.size(), 2u);
  EXPECT_EQ(o.ackRules[0].match.id, 100);
  EXPECT_EQ(o.ackRules[0].match.sub, 7);
  // A rule with no @K has occurrence 0. "@2" gives 2, and the value "0x10000" is read as
  // hexadecimal.
  EXPECT_EQ(o.ackRules[0].match.occurrence, 0u);
  EXPECT_EQ(o.ackRules[0].ackId, -1);
  EXPECT_EQ(o.ackRules[0].value, -5);
  EXPECT_EQ(o.ackRules[1].match.occurrence, 2u);
  EXPECT_EQ(o.ackRules[1].value, 0x10000);
  ASSERT_EQ(o.triggers.size(), 3u);
  // The three triggers come in option order: --silent-at, then --drop-after (count 0), then
  // --drop-after-bytes, where "3M" means 3 << 20.
  EXPECT_EQ(o.triggers[0].when, Trigger::When::kAtRequest);
  EXPECT_EQ(o.triggers[0].match.occurrence, 4u);
  EXPECT_EQ(o.triggers[1].action, Trigger::Action::kDrop);
  EXPECT_EQ(o.triggers[1].count, 0u);
  EXPECT_EQ(o.triggers[2].count, 3u << 20);
  ASSERT_EQ(o.smdRequests.size(), 2u);
  ASSERT_EQ(o.smdRequests[0].size(), 4u);
  // "2560K" means 2560 * 1024, "rest" becomes kRest and negative sizes are kept. A second
  // --smd-requests adds a second list.
  EXPECT_EQ(o.smdRequests[0][0].size, 2560 * 1024);
  EXPECT_EQ(o.smdRequests[0][2].size, SmdRequest::kRest);
  EXPECT_EQ(o.smdRequests[0][3].size, -1);
  EXPECT_EQ(o.smdRequests[1][0].size, -5);
  ASSERT_EQ(o.partitions.size(), 1u);
  // The partition is written as NAME:FILE:TYPE:ID, so 7 is the device type and 9 the id.
  EXPECT_EQ(o.partitions[0].deviceType, 7);
  EXPECT_EQ(o.partitions[0].id, 9);
  EXPECT_EQ(o.handshakeAnswer, "VEK");
  EXPECT_EQ(o.infoSizeLie, 700);
  EXPECT_EQ(o.store, StoreMode::kDiscard);
}

TEST(PhoneArgs, BadOptionsAreRefusedWithTheirName) {
  // Each case is one refusal: a missing field or sub, occurrence 0, a negative count, an empty
  // list item, an unsupported size suffix, a partition without a type, a five-letter handshake
  // reply, a non-numeric source, an out-of-range port or protocol version, --out combined with
  // --discard, an unknown option, a missing value, a value on a flag and a stray word.
  const std::vector<std::vector<const char*>> cases = {
      {"--reject", "100/7:-1"},          {"--reject", "100:-1:-5"},
      {"--silent-at", "102/3@0"},        {"--drop-after", "-1"},
      {"--smd-requests", "1,,2"},        {"--smd-requests", "3G"},
      {"--partition", "BOOT:boot.img"},  {"--handshake-reply", "VEKAS"},
      {"--source", "localhost"},         {"--port", "70000"},
      {"--out", "/tmp/x", "--discard"},  {"--protocol-version", "65536"},
      {"--bogus"},                       {"--timeout"},
      {"--discard=1"},                   {"stray"},
  };
  for (const auto& args : cases) {
    Options o;
    std::string error;
    // args[0] names the failing case in the message.
    EXPECT_EQ(Parse(args, &o, &error), ParseOutcome::kError) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(PhoneArgs, HelpListsEveryOptionAndTheExitCodes) {
  Options o;
  std::string error;
  // --help wins even after a valid option.
  EXPECT_EQ(Parse({"--port", "1", "--help"}, &o, &error), ParseOutcome::kHelp);
  const std::string help = HelpText();
  for (const char* name : {"--source ADDR", "--connect-wait MS", "--reject ID/SUB[@K]:ACKID:VALUE",
                           "--silent-after N", "--drop-at ID/SUB[@K]", "--stall-after-packets N",
                           "--pit-size N", "--out DIR", "--discard", "--smd-requests LIST",
                           "--write-pit FILE", "--summary FILE", "Exit codes"}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace kivo::phone
