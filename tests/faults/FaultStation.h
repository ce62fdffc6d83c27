// A small firmware package in a scratch folder and whole runs of netkivo3-cli
// against eight netkivo3-phone processes, each phone given its own extra options
// (faults). What a run leaves behind: the station's exit code and log, each phone's
// exit code and the partitions it stored.
#pragma once

#include <string>
#include <vector>

#include "firmware_transfer/TransferFiles.h"

namespace kivo::test {

struct StationRun {
  int exitCode = -1;
  std::string out;  // the station's log lines (standard output)
  std::string err;
  long elapsedMs = 0;
  std::vector<int> phoneExits;
  bool line = false;  // a line-mode run: a pass keeps the session's own text

  // The log texts of the phone with this index, in order, without the prefix.
  std::vector<std::string> DeviceLines(int phone) const;
  bool Passed(int phone) const;
  // The slot the phone took, from the prefix of its log lines; -1 when none.
  int SlotOf(int phone) const;
  // The console's verdict lines of the phone: "PASS", or "FAIL: " and the reason.
  std::vector<std::string> Verdicts(int phone) const;
};

class FaultStation {
 public:
  static constexpr int kPhones = 8;
  static constexpr int kTimeoutMs = 1000;  // every send and receive of the station

  FaultStation();

  // Station options that write the whole package with every option that adds a
  // request (lock, erase, T Flash, re-partition, carrier return, reboot).
  std::vector<std::string> FlashEverything() const;
  // An SMD container as the AP file.
  std::vector<std::string> FlashSmd() const;
  // One image of 9 MB in packets of 8 MiB: more than the socket buffers take at
  // once, so a packet goes out in several writes.
  std::vector<std::string> FlashLargePackets() const;
  // The SMD container's bytes as a single image with an MD5 trailer, for AP.
  std::vector<std::string> FlashSingleImageWithMd5() const;
  // Later runs light the indicator controller on this terminal.
  void UseIndicator(const std::string& pty) const;

  // One run: the station with stationArgs and one phone per entry of phoneArgs.
  // With "--line" among stationArgs the line is stopped (SIGINT) once every phone
  // has ended.
  StationRun Run(const std::vector<std::string>& stationArgs,
                 const std::vector<std::vector<std::string>>& phoneArgs) const;

  // The command line of phone i against port, storing into its own folder.
  std::vector<std::string> PhoneArgv(int phone, const std::string& port,
                                     const std::vector<std::string>& extra) const;
  // A file of the package: sboot.bin, AP.tar, modem.bin, station.pit.
  std::string File(const std::string& name) const { return m_dir.Path(name); }

  // Whether phone's stored partitions equal the package's images byte for byte
  // (smd: the SMD container as its one partition).
  bool StoredAll(int phone, bool smd = false) const;
  // Whether phone stored the large image of FlashLargePackets whole.
  bool StoredLarge(int phone) const;

  // Phone i connects from 127.0.0.(kFirstId + i) and has that device id.
  static constexpr int kFirstId = 11;

 private:
  std::string OutDir(int phone) const;

  ScratchDir m_dir;
};

}  // namespace kivo::test
