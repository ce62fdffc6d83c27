// End to end: a one-click copy of netkivo3-cli, made by the packer, flashes its
// embedded firmware into a netkivo3-phone, all as real processes on loopback. The
// phone's digests of what it received must equal those of the source images.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PackageWorkspace.h"
#include "cli/ChildProcess.h"

namespace kivo::test {
namespace {

constexpr unsigned kStartMs = 10000;
constexpr unsigned kRunMs = 120000;

std::string Sha256Of(const std::string& path) {
  std::string digest;
  if (FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r")) {
    char line[128] = {};
    if (std::fgets(line, sizeof line, pipe)) digest.assign(line, 64);
    pclose(pipe);
  }
  return digest;
}

// The digest the phone's JSON summary gives for the completed partition of
// fileName ("missing" when there is none).
std::string PhoneDigest(const std::string& summary, const std::string& fileName) {
  const std::size_t entry = summary.find("\"file_name\": \"" + fileName + "\",");
  const std::size_t end = summary.find('}', entry);
  const std::string key = "\"sha256\": \"";
  const std::size_t digest = summary.find(key, entry);
  if (entry == std::string::npos || digest > end ||
      summary.find("\"complete\": true", entry) > end) {
    return "missing";
  }
  return summary.substr(digest + key.size(), 64);
}

// The port of the station's "Listening on port N" line, or "".
std::string ListeningPort(const std::string& out) {
  const std::string key = "Listening on port ";
  const std::size_t at = out.find(key);
  if (at == std::string::npos) return {};
  const std::size_t from = at + key.size();
  return out.substr(from, out.find_first_not_of("0123456789", from) - from);
}

TEST(OneClickFlash, APackedConsoleFrontEndWritesItsEmbeddedFirmware) {
  PackageWorkspace ws;
  const std::vector<std::string> partitions = {
      "--partition", "SBOOT:sboot.bin:2",   "--partition", "BOOT:boot.img:2",
      "--partition", "SYSTEM:system.img:2", "--partition", "MODEM:modem.bin:2"};
  std::string partitionArgs;
  for (const std::string& arg : partitions) partitionArgs += " " + arg;
  ASSERT_EQ(RunShell("'" PHONE_PATH "'" + partitionArgs + " --write-pit '" +
                     ws.Path("layout.pit") + "'"),
            0);

  // BL carries the partition table (ustar); AP is signed by md5sum (GNU format)
  // and holds an image of more than one 30 MiB transfer unit; CP is a raw binary.
  ws.MakeFile("sboot.bin", 200000, 1);
  ws.MakeFile("boot.img", 1000000, 2);
  ws.MakeFile("system.img", (31u << 20) + 1234, 3);
  ws.MakeFile("modem.bin", 500000, 4);
  ws.Tar("BL.tar", "ustar", {"sboot.bin", "layout.pit"});
  ws.Tar("AP.tar", "gnu", {"boot.img", "system.img"});
  ws.Md5Package("AP.tar");
  const std::string exe = ws.Path("oneclick-cli");
  ASSERT_EQ(RunShell("cd '" + ws.Path("") + "' && '" KIVO_ONECLICK_PACKER "' '" CLI_PATH
                     "' -o oneclick-cli --bl BL.tar --ap AP.tar.md5 --cp modem.bin "
                     "--auto-reboot --efs-clear"),
            0);

  // The command line asks for no reboot: the trailer's option must win. No file is
  // given: a one-click build brings its own.
  ChildProcess cli({exe, "--port", "0", "--slots", "1", "--start-at", "1",
                    "--no-auto-reboot", "--no-reset-time", "--timeout", "30000"},
                   ws.Path(""));
  ASSERT_TRUE(cli.WaitForOutput("Listening on port", kStartMs)) << cli.Err();
  const std::string port = ListeningPort(cli.Out());
  ASSERT_FALSE(port.empty()) << cli.Out();

  std::vector<std::string> phoneArgs = {PHONE_PATH, "--port", port, "--source", "127.0.0.23",
                                        "--timeout", "30000", "--summary", ws.Path("summary.json")};
  phoneArgs.insert(phoneArgs.end(), partitions.begin(), partitions.end());
  ChildProcess phone(phoneArgs);

  ASSERT_EQ(cli.Wait(kRunMs), 0) << cli.Out() << cli.Err();
  ASSERT_EQ(phone.Wait(kRunMs), 0) << phone.Err();
  const std::string out = cli.Out();
  EXPECT_NE(out.find("<ID:0/023> One Click Downloader Mode"), std::string::npos) << out;
  EXPECT_NE(out.find("(succeed 1 / failed 0)"), std::string::npos) << out;

  const std::string summary = ReadBytes(ws.Path("summary.json"));
  for (const char* image : {"sboot.bin", "boot.img", "system.img", "modem.bin"}) {
    EXPECT_EQ(PhoneDigest(summary, image), Sha256Of(ws.Path(image))) << image;
  }
  EXPECT_NE(summary.find("\"replaced\": true"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\"reboot_seen\": true"), std::string::npos) << summary;
}

}  // namespace
}  // namespace kivo::test
