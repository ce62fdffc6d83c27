// End to end: netkivo3-cli flashes packages into a netkivo3-phone, both as real
// processes on loopback. Every partition the phone stored must equal its source byte
// for byte, and the digest in the phone's summary must be the source's SHA-256.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/ChildProcess.h"
#include "firmware_transfer/TransferFiles.h"

namespace kivo::test {
namespace {

// Limit handed to WaitForOutput while the station is expected to print its port; when it passes,
// RunStation returns at once with only the log filled and both exit codes left at -1.
constexpr unsigned kStartMs = 10000;
// Limit for each Wait call, applied to the station and then to every phone in turn, so a slow run
// with several phones can wait more than this in total.
constexpr unsigned kRunMs = 180000;

// Result of one RunStation call; station and phone start at -1, so a station that never reported
// its port reads as -1 rather than as a passing 0.
struct Flash {
  int station = -1;
  int phone = -1;  // 0 when every phone ended with 0
  std::string log;
  std::string summary;  // the first phone's
};

// Where phone i stores its partitions and writes its summary.
std::string OutDir(const ScratchDir& dir, int phone) {
  // Phone 0 uses plain "out", the directory ExpectStored reads; other phones get a numbered one,
  // e.g. phone 2 stores into "out2".
  return dir.Path(phone == 0 ? "out" : "out" + std::to_string(phone));
}
// Only phone 0's summary is read back by RunStation; phone 1 writes summary1.json and so on, which
// keeps the phones from overwriting each other's file.
std::string SummaryPath(const ScratchDir& dir, int phone) {
  return dir.Path(phone == 0 ? "summary.json" : "summary" + std::to_string(phone) + ".json");
}

// One run of the console station (one slot, or eight for several phones; started
// when the last phone has connected) with phones that store into OutDir.
Flash RunStation(const ScratchDir& dir, const std::vector<std::string>& stationArgs,
                 const std::vector<std::string>& phoneArgs, int phones = 1) {
  // Port 0 leaves the choice of port to the station, which is read back from its output below;
  // --start-at gets the phone count so the flash waits for every phone, and several phones get
  // eight slots instead of one.
  std::vector<std::string> argv = {CLI_PATH,
                                   "--port",
                                   "0",
                                   "--slots",
                                   phones == 1 ? "1" : "8",
                                   "--start-at",
                                   std::to_string(phones),
                                   "--no-auto-reboot",
                                   "--no-reset-time",
                                   "--timeout",
                                   "20000"};
  // A row's extra station arguments come after these defaults, so a row can add flags without
  // rebuilding the list.
  argv.insert(argv.end(), stationArgs.begin(), stationArgs.end());
  // The station runs with the scratch directory as its working directory.
  ChildProcess station(argv, dir.Path(""));
  Flash flash;
  if (!station.WaitForOutput("Listening on port", kStartMs)) {
    flash.log = station.Out() + station.Err();
    return flash;
  }
  // The digits right after the marker are the port, e.g. "Listening on port 41234\n" yields
  // "41234"; if the output ends right after the digits, find_first_not_of gives npos and substr
  // simply runs to the end.
  const std::string opening = station.Out();
  const std::string marker = "Listening on port ";
  const std::size_t at = opening.find(marker) + marker.size();
  const std::string port = opening.substr(at, opening.find_first_not_of("0123456789", at) - at);

  std::vector<std::unique_ptr<ChildProcess>> running;
  for (int i = 0; i < phones; ++i) {
    std::vector<std::string> phoneArgv = {
        PHONE_PATH, "--port",  port,           "--source",  "127.0.0." + std::to_string(23 + i),
        "--timeout", "20000", "--out",        OutDir(dir, i), "--summary",  SummaryPath(dir, i)};
    phoneArgv.insert(phoneArgv.end(), phoneArgs.begin(), phoneArgs.end());
    std::filesystem::create_directories(OutDir(dir, i));
    running.push_back(std::make_unique<ChildProcess>(phoneArgv));
  }
  // The station is waited for first, then each phone; flash.phone keeps the last nonzero exit code
  // seen, so a single failing phone among several is enough to make it nonzero.
  flash.station = station.Wait(kRunMs);
  flash.phone = 0;
  for (auto& phone : running) {
    const int code = phone->Wait(kRunMs);
    if (code != 0) flash.phone = code;
  }
  flash.log = station.Out() + station.Err();
  const auto summary = ReadBytes(SummaryPath(dir, 0));
  flash.summary.assign(summary.begin(), summary.end());
  return flash;
}

// One-shot SHA-256 through EVP_Digest, then each digest byte becomes two lowercase hex digits,
// high nibble first (0xa5 gives "a5"), so a 32-byte digest gives the 64 characters SummaryDigest
// cuts out.
std::string Sha256Hex(const std::vector<unsigned char>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// The SHA-256 the summary gives for the completed partition stored as name.
std::string SummaryDigest(const std::string& summary, const std::string& name) {
  // On any miss the result is a readable text rather than a digest, so the failing EXPECT_EQ shows
  // which partition was absent or incomplete.
  const std::string missing = "no complete partition " + name;
  // The closing quote and comma in the pattern stop "BOOT" from matching an entry whose name only
  // starts with BOOT.
  const std::size_t begin = summary.find("\"name\": \"" + name + "\",");
  if (begin == std::string::npos) return missing;
  // The entry runs only to the next '}', so the sha256 and "complete": true keys count only when
  // they sit in the same object as the name.
  const std::string entry = summary.substr(begin, summary.find('}', begin) - begin);
  const std::string key = "\"sha256\": \"";
  const std::size_t digest = entry.find(key);
  if (digest == std::string::npos || entry.find("\"complete\": true") == std::string::npos) {
    return missing;
  }
  return entry.substr(digest + key.size(), 64);
}

// Always reads the stored partition from "out", which is phone 0's directory; the non-empty
// assertion keeps an empty source from trivially equalling a missing or empty output.
void ExpectStored(const ScratchDir& dir, const Flash& flash, const std::string& partition,
                  const std::string& source) {
  SCOPED_TRACE(partition);
  const auto expected = ReadBytes(source);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(ReadBytes(dir.Path("out/" + partition)) == expected);
  EXPECT_EQ(SummaryDigest(flash.summary, partition), Sha256Hex(expected));
}

// The shell first changes into the scratch directory, so the archive holds members under their
// bare file names, which is what the phone's --partition entries refer to.
void Tar(const ScratchDir& dir, const std::string& archive, const std::string& members) {
  const std::string command = "cd '" + dir.Path("") + "' && tar -cf " + archive + " " + members;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(PhoneEndToEnd, APackageAndARawBinaryReachTheirPartitions) {
  ScratchDir dir;
  // sboot.bin is flashed as a raw binary through --bl, while boot.img and system.img travel inside
  // AP.tar through --ap.
  WritePatternFile(dir.Path("sboot.bin"), 200000, 1);
  WritePatternFile(dir.Path("boot.img"), 1000000, 2);
  WritePatternFile(dir.Path("system.img"), (31u << 20) + 1234, 3);  // two transfer units
  Tar(dir, "AP.tar", "boot.img system.img");
  const Flash flash = RunStation(
      dir, {"--bl", dir.Path("sboot.bin"), "--ap", dir.Path("AP.tar")},
      {"--partition", "SBOOT:sboot.bin:2", "--partition", "BOOT:boot.img:2", "--partition",
       "SYSTEM:system.img:2"});
  // ASSERT, not EXPECT: when the station failed, the storage checks below would only add noise to
  // its log.
  ASSERT_EQ(flash.station, 0) << flash.log;
  EXPECT_EQ(flash.phone, 0) << flash.summary;
  ExpectStored(dir, flash, "SBOOT", dir.Path("sboot.bin"));
  ExpectStored(dir, flash, "BOOT", dir.Path("boot.img"));
  ExpectStored(dir, flash, "SYSTEM", dir.Path("system.img"));
}

// With several phones at once, packets of 512 KiB and more leave from a mapped view
// of the package instead of with sendfile: every phone must still store every byte,
// also of an image that does not start on a page of the package.
TEST(PhoneEndToEnd, SeveralPhonesWithLargePacketsStoreEveryByte) {
  // Both packet sizes below are at least 512 KiB. With 512-byte tar blocks, boot.img's 1000000
  // bytes pad to 1000448, so system.img's data starts at 512 + 1000448 + 512 = 1001472, which is
  // 2048 bytes past a 4096-byte page boundary.
  constexpr int kPhones = 3;
  ScratchDir dir;
  WritePatternFile(dir.Path("boot.img"), 1000000, 4);
  WritePatternFile(dir.Path("system.img"), 9 * (1u << 20) + 777, 5);
  Tar(dir, "AP.tar", "boot.img system.img");
  for (const char* packet : {"1048576", "524288"}) {
    SCOPED_TRACE(packet);
    // Outputs of the previous packet size are removed so stale files cannot pass the comparison.
    for (int i = 0; i < kPhones; ++i) std::filesystem::remove_all(OutDir(dir, i));
    const Flash flash =
        RunStation(dir, {"--ap", dir.Path("AP.tar"), "--packet-size", packet},
                   {"--partition", "BOOT:boot.img:2", "--partition", "SYSTEM:system.img:2"}, kPhones);
    ASSERT_EQ(flash.station, 0) << flash.log;
    EXPECT_EQ(flash.phone, 0) << flash.log;
    // All three phones must be reported as succeeded in the station's log, not just exit cleanly.
    EXPECT_TRUE(Has(flash.log, "(succeed 3 / failed 0)")) << flash.log;
    for (int i = 0; i < kPhones; ++i) {
      SCOPED_TRACE(i);
      for (const char* name : {"boot.img", "system.img"}) {
        const std::string partition = std::string(name) == "boot.img" ? "BOOT" : "SYSTEM";
        EXPECT_TRUE(ReadBytes(OutDir(dir, i) + "/" + partition) == ReadBytes(dir.Path(name))) << partition;
      }
    }
  }
}

TEST(PhoneEndToEnd, APackagedPartitionTableRepartitionsTheDeviceFirst) {
  ScratchDir dir;
  // The new table: 4 MiB units for boot, 1 MiB units for recovery.
  const std::string writePit = std::string("'") + PHONE_PATH +
                               "' --partition BOOT:boot.img:6 --partition RECOVERY:recovery.bin:7"
                               " --write-pit '" + dir.Path("layout.pit") + "'";
  // The phone binary itself writes the new table file; the phone under test starts with only OLD,
  // so BOOT and RECOVERY can be stored only if the packaged table is applied first.
  ASSERT_EQ(std::system(writePit.c_str()), 0);
  WritePatternFile(dir.Path("boot.img"), 5 * (1u << 20) + 3, 4);
  // recovery.bin is 5 × 512 KiB = 2.5 MiB.
  WritePatternFile(dir.Path("recovery.bin"), 5 * (1u << 19), 5);
  // The table travels inside BL.tar next to boot.img, while recovery.bin goes raw through --ap.
  Tar(dir, "BL.tar", "layout.pit boot.img");
  const Flash flash =
      RunStation(dir, {"--bl", dir.Path("BL.tar"), "--ap", dir.Path("recovery.bin")},
                 {"--partition", "OLD:old.img:2"});  // the phone's table before
  ASSERT_EQ(flash.station, 0) << flash.log;
  EXPECT_EQ(flash.phone, 0) << flash.summary;
  EXPECT_TRUE(Has(flash.log, "Set PIT file..")) << flash.log;
  EXPECT_TRUE(Has(flash.summary, "\"replaced\": true")) << flash.summary;
  // The table's digest must be followed directly by "replaced": true, which ties the replacement
  // flag to this exact table.
  EXPECT_TRUE(Has(flash.summary, "\"sha256\": \"" + Sha256Hex(ReadBytes(dir.Path("layout.pit"))) +
                                     "\", \"replaced\": true"))
      << flash.summary;
  ExpectStored(dir, flash, "BOOT", dir.Path("boot.img"));
  ExpectStored(dir, flash, "RECOVERY", dir.Path("recovery.bin"));
}

TEST(PhoneEndToEnd, SmdContainersAndTheModemForms) {
  struct Row {
    const char* what;
    std::vector<std::string> station;
    std::vector<std::string> phone;
    std::vector<std::pair<std::string, std::string>> stored;  // partition, source file
  };
  ScratchDir dir;
  WritePatternFile(dir.Path("ap.smd"), 3 * (1u << 20) + 5, 6);
  WritePatternFile(dir.Path("cp.smd"), 700000, 7);
  WritePatternFile(dir.Path("modem.bin"), 300000, 8);
  WritePatternFile(dir.Path("modem_qsc6085.bin"), 200000, 9);
  Tar(dir, "CP.tar", "modem.bin modem_qsc6085.bin");
  // The SMD rows pass no partition table, and the phone is expected to store them as "smd" and
  // "modem.smd"; in the CP row, modem_qsc6085.bin is expected under its file name rather than the
  // QSC name given in --partition.
  const Row rows[] = {
      {"SMD container for AP", {"--ap", dir.Path("ap.smd")}, {}, {{"smd", dir.Path("ap.smd")}}},
      {"SMD container for CP", {"--cp", dir.Path("cp.smd")}, {},
       {{"modem.smd", dir.Path("cp.smd")}}},
      {"CP image and modem_qsc6085.bin", {"--cp", dir.Path("CP.tar"), "--efs-clear"},
       {"--partition", "MODEM:modem.bin:2", "--partition", "QSC:modem_qsc6085.bin:2"},
       {{"MODEM", dir.Path("modem.bin")}, {"modem_qsc6085.bin", dir.Path("modem_qsc6085.bin")}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Every row stores into phone 0's "out", so it is cleared first; otherwise one row's files
    // could satisfy the next row's checks.
    std::filesystem::remove_all(dir.Path("out"));
    const Flash flash = RunStation(dir, row.station, row.phone);
    ASSERT_EQ(flash.station, 0) << flash.log;
    EXPECT_EQ(flash.phone, 0) << flash.summary;
    for (const auto& [partition, source] : row.stored) ExpectStored(dir, flash, partition, source);
  }
}

TEST(PhoneEndToEnd, FaultsEndInAClearFail) {
  struct Row {
    const char* what;
    std::vector<std::string> phone;
    std::vector<std::string> station;
    std::vector<std::string> log;  // texts the station's log must hold
  };
  ScratchDir dir;
  WritePatternFile(dir.Path("boot.img"), 100000, 1);
  WritePatternFile(dir.Path("extra.img"), 1000, 2);
  Tar(dir, "AP.tar", "boot.img extra.img");
  const std::vector<std::string> table = {"--partition", "BOOT:boot.img:2", "--partition",
                                          "EXTRA:extra.img:2"};
  // Puts the full two-partition table in front of a fault flag, so each row differs from a good
  // run only in that flag.
  auto with = [&](std::vector<std::string> fault) {
    fault.insert(fault.begin(), table.begin(), table.end());
    return fault;
  };
  const Row rows[] = {
      {"image without partition", {"--partition", "BOOT:boot.img:2"}, {},
       {"extra.img", "Fail : Not supported files"}},
      {"block completion refused", with({"--reject", "102/3:-1:-4"}), {}, {"FAIL! (Write)"}},
      {"connection dropped inside a block", with({"--drop-after-bytes", "50000"}), {},
       {"XmitData", "Complete(Write) operation failed."}},
      {"device stops answering packets", with({"--stall-after-packets", "2"}),
       {"--timeout", "1000"}, {"__XmitData_Read", "Complete(Write) operation failed."}},
      {"partition table size 0", with({"--pit-size", "0"}), {}, {"There is no PIT partition."}},
      {"partition table shorter than its entries", with({"--pit-size", "100"}), {},
       {"does not hold its entries", "There is no PIT partition."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> station = {"--ap", dir.Path("AP.tar")};
    station.insert(station.end(), row.station.begin(), row.station.end());
    const Flash flash = RunStation(dir, station, row.phone);
    // A fault must end the station with exit code 1 and exactly one failed phone, not a crash, a
    // hang or a success.
    EXPECT_EQ(flash.station, 1) << flash.log;
    EXPECT_TRUE(Has(flash.log, "(succeed 0 / failed 1)")) << flash.log;
    for (const std::string& text : row.log) EXPECT_TRUE(Has(flash.log, text)) << text << "\n" << flash.log;
  }
}

}  // namespace
}  // namespace kivo::test
