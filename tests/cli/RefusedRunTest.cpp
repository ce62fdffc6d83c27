// Selections that no device could run through, given to netkivo3-cli with a
// netkivo3-phone already knocking at the station's port: the station exits with 2
// and says why before it listens, and the phone's own record shows that it never
// got a connection, so no request reached it (least of all data 102/*, erase 100/7,
// lock 100/3, T Flash 100/8 or a partition table write 101/0). A good selection on
// the same harness is served, so the harness can tell the difference.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/ToolFiles.h"
#include "cli/ChildProcess.h"
#include "indicator/TempDir.h"

namespace kivo::test {
namespace {

constexpr unsigned kRunMs = 60000;
// The phone keeps knocking this long; every refused station has ended well before.
constexpr const char* kKnockMs = "4000";

// A loopback port that nothing listens on right now.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// The requests of a phone's JSON record that change a device.
std::vector<std::string> DeviceChangingRequests(const std::string& record) {
  const char* kChanging[] = {"\"id\": 100, \"sub\": 7,", "\"id\": 100, \"sub\": 3,",
                             "\"id\": 100, \"sub\": 8,", "\"id\": 101, \"sub\": 0,",
                             "\"id\": 102, \"sub\": "};
  std::vector<std::string> found;
  for (const char* request : kChanging) {
    if (record.find(request) != std::string::npos) found.push_back(request);
  }
  return found;
}

struct Case {
  const char* what;
  std::string ini;                 // NetKivo3.ini's [Option] lines besides the title
  std::vector<std::string> args;   // the selection
  std::string says;                // on stderr; empty: the run goes ahead
};

class RefusedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    const std::string script =
        "mkdir good zero && head -c 70000 /dev/urandom > good/boot.img && "
        "tar -C good -cf good/AP.tar boot.img && head -c 10485760 /dev/zero > zero/AP.tar && "
        "cp good/boot.img system.img && "
        // A package with a trailer whose payload was damaged after signing.
        "cp good/AP.tar AP.tar && md5sum AP.tar >> AP.tar && printf X | "
        "dd of=AP.tar bs=1 seek=9000 conv=notrunc 2>/dev/null && mv AP.tar AP.tar.md5 && "
        "mkdir header && cp good/AP.tar header/AP.tar && (cd header && md5sum AP.tar >> AP.tar) && "
        "printf 9x9 | dd of=header/AP.tar bs=1 seek=124 conv=notrunc 2>/dev/null && "
        "mv header/AP.tar header/AP.tar.md5 && "
        "gzip AP.tar.md5 && "
        // A compressed package cut short.
        "gzip -c good/AP.tar | head -c 20000 > cut.tar.gz && "
        "printf 'PIT' > short.pit";
    ASSERT_TRUE(Shell(dir.File(""), script));
  }

  // Each case's station over its args (and ini text) with a phone started first,
  // all cases at once; checks what each case says and what its phone saw.
  void Check(const std::vector<Case>& cases) {
    struct Started {
      std::string record;
      std::unique_ptr<ChildProcess> phone;
      std::unique_ptr<ChildProcess> station;
    };
    std::vector<Started> started(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const std::string folder = dir.File("case" + std::to_string(i));
      ASSERT_TRUE(Shell(dir.File(""), "mkdir '" + folder + "'"));
      ASSERT_TRUE(WriteBytes(folder + "/NetKivo3.ini", "[Option]\nTitle=Refusals\n" + cases[i].ini));
      const std::string port = std::to_string(FreePort());
      started[i].record = folder + "/phone.json";
      started[i].phone = std::make_unique<ChildProcess>(std::vector<std::string>{
          PHONE_PATH, "--port", port, "--connect-wait", kKnockMs, "--timeout", "30000",
          "--discard", "--partition", "BOOT:boot.img:7", "--summary", started[i].record});
      std::vector<std::string> argv = {CLI_PATH,       "--port",       port,
                                       "--max-wait",   "20",           "--nand-erase",
                                       "--flash-lock", "--t-flash",    "--no-auto-reboot",
                                       "--results",    "off"};
      argv.insert(argv.end(), cases[i].args.begin(), cases[i].args.end());
      started[i].station = std::make_unique<ChildProcess>(argv, folder);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.what);
      ChildProcess& station = *started[i].station;
      const int exitCode = station.Wait(kRunMs);
      const int phoneExit = started[i].phone->Wait(kRunMs);
      const std::string seen = ReadBytes(started[i].record);
      if (c.says.empty()) {
        EXPECT_EQ(exitCode, 0) << station.Out() << station.Err();
        EXPECT_EQ(phoneExit, 0) << seen;
        // Lock, erase, T Flash and the data (no table is written without re-partition).
        EXPECT_EQ(DeviceChangingRequests(seen).size(), 4u) << seen;
        continue;
      }
      EXPECT_EQ(exitCode, 2) << station.Out() << station.Err();
      EXPECT_NE(station.Err().find(c.says), std::string::npos) << station.Err();
      EXPECT_EQ(station.Out().find("Listening on port"), std::string::npos) << station.Out();
      EXPECT_EQ(phoneExit, 3) << "the phone never found the station listening\n" << seen;
      EXPECT_NE(seen.find("\"connected\": false"), std::string::npos) << seen;
      EXPECT_EQ(DeviceChangingRequests(seen), std::vector<std::string>{}) << seen;
    }
  }

  std::string File(const std::string& name) const { return dir.File(name); }

  TempDir dir;
};

TEST_F(RefusedRun, FilesThatCannotBeWrittenAreRefusedBeforeTheStationListens) {
  Check({
      {"good package", "", {"--ap", File("good/AP.tar")}, ""},
      {"zero-filled package", "", {"--ap", File("zero/AP.tar")},
       "netkivo3-cli: the run is refused: AP: AP.tar lists no image"},
      {"unsupported file", "", {"--ap", File("system.img")},
       "netkivo3-cli: the run is refused: AP: system.img is not a file the station can write"},
      {"corrupted package in gzip", "", {"--ap", File("AP.tar.md5.gz")},
       "md5 error! Binary is invalid"},
      // Its tar header is damaged too: the digest, checked first, gives the reason.
      {"corrupted package header", "", {"--ap", File("header/AP.tar.md5")},
       "md5 error! Binary is invalid"},
      {"cut gzip", "", {"--cp", File("cut.tar.gz")},
       "netkivo3-cli: the CP file " + File("cut.tar.gz") + " could not be decompressed: "},
      {"re-partition without a table", "", {"--ap", File("good/AP.tar"), "--repartition"},
       "the run is refused: Re-Partition is ticked but no partition table (.pit) file is chosen"},
      {"re-partition with a broken table", "",
       {"--ap", File("good/AP.tar"), "--repartition", "--pit", File("short.pit")},
       "the run is refused: Re-Partition: the partition table file " + File("short.pit") +
           " is not usable"},
  });
}

TEST_F(RefusedRun, PacketSizesNoTransferCanUseAreRefusedAtStartUp) {
  const struct {
    const char* value;
    const char* says;
  } sizes[] = {
      {"0", "PacketSize is not 2^n Byte, 0"},
      {"abc", "PacketSize is not 2^n Byte, 0"},
      {"12000", "PacketSize is not 2^n Byte, 12000"},
      {"-16384", "PacketSize is not 2^n Byte, 4294950912"},
      {"99999999999", "PacketSize is not 2^n Byte, 2147483647"},
  };
  std::vector<Case> cases;
  for (const auto& size : sizes) {
    cases.push_back({size.value, std::string("PacketSize=") + size.value + "\n",
                     {"--ap", File("good/AP.tar")},
                     std::string("netkivo3-cli: the run is refused: [Kivo.ini] ") + size.says});
  }
  cases.push_back({"power of two", "PacketSize=4096\n", {"--ap", File("good/AP.tar")}, ""});
  Check(cases);
}

}  // namespace
}  // namespace kivo::test
