// Scratch folders and sample records for the records tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "records/DeviceRecord.h"

namespace kivo::test {

// Makes a fresh folder under /tmp from a writable pattern whose Xs mkdtemp replaces in place, and
// removes the folder with everything in it when destroyed.
struct ScratchDir {
  ScratchDir() {
    char pattern[] = "/tmp/netkivo3-records-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::string path;
};

// An open record of slot in run, started at startedMs.
inline records::DeviceRecord SampleRecord(const std::string& run, int slot,
                                          std::int64_t startedMs = 1765600000000) {
  records::DeviceRecord r;
  r.recordId = records::RandomHex(16);
  r.runId = run;
  r.station = "line-7";
  r.version = "1.0";
  r.slot = slot;
  // The device id is 11 plus the slot, so slot 4 gives device 15, and slot 2 gives device 13 with
  // peer 127.0.0.13.
  r.deviceId = 11 + slot;
  r.peer = "127.0.0." + std::to_string(11 + slot);
  r.startedMs = startedMs;
  r.totalBytes = 1000;
  r.options.autoReboot = true;
  // Only odd slots ask for a NAND erase; the second file has an empty MD5, which the tests read as
  // missing.
  r.options.nandErase = slot % 2 == 1;
  r.files = {{"AP", "AP_x.tar.md5", 4096, std::string(64, 'a'), std::string(32, 'B')},
             {"CP", "modem.bin", 12, std::string(64, 'c'), ""}};
  r.operatorName = "kim";
  r.workOrder = "WO-1";
  return r;
}

}  // namespace kivo::test
