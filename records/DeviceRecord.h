// The record one device leaves for one run: who, where, when, with which files
// (by content), the options, the verdict and, for a failure, why and in which step.
// Plain data; the helpers below have no state and may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kivo::records {

// A row is opened with kOpen when the device starts and closed with its verdict;
// a row still open when the station starts again is closed as kInterrupted.
enum class Verdict { kOpen, kPass, kFail, kInterrupted };

// "PASS", "FAIL", "INTERRUPTED"; "" for an open row.
const char* VerdictName(Verdict verdict);
// The inverse; false for any other text.
[[nodiscard]] bool ParseVerdict(const std::string& text, Verdict* verdict);

// The run's option boxes, as the record keeps them.
struct RunOptions {
  bool rePartition = false;
  bool nandErase = false;
  bool flashLock = false;
  bool tFlash = false;
  bool resetTime = false;
  bool autoReboot = false;
  bool efsClear = false;
  bool bootUpdate = false;
};

// The options' names in JSON, CSV and the databases, in RunOptions' order.
constexpr std::array<const char*, 8> kOptionNames = {
    "re_partition", "nand_erase", "flash_lock", "t_flash",
    "reset_time",   "auto_reboot", "efs_clear", "boot_update"};
// The field of RunOptions for kOptionNames[i].
bool& OptionAt(RunOptions& options, std::size_t i);
bool OptionAt(const RunOptions& options, std::size_t i);

// One chosen role file: its name (no folder), size and SHA-256 (64 lower-case hex
// digits), and the MD5 its trailer names (empty when it has no trailer).
struct RecordFile {
  std::string role;
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;
  std::string md5;
};

// The role names of the records, in the engine's role order.
constexpr std::array<const char*, 5> kRoleNames = {"BL", "AP", "CP", "CSC", "UMS"};

struct DeviceRecord {
  std::string recordId;  // 32 hex digits, unique across stations
  std::string runId;
  std::string station;
  std::string version;
  int slot = 0;
  int deviceId = 0;
  std::string peer;
  std::int64_t startedMs = 0;  // milliseconds since 1970 UTC
  std::int64_t endedMs = 0;    // 0 while open, and for an interrupted run
  Verdict verdict = Verdict::kOpen;
  std::string failText;
  std::array<std::int32_t, 2> failValues{};
  std::uint64_t bytesSent = 0;
  std::uint64_t totalBytes = 0;
  RunOptions options;
  std::vector<RecordFile> files;
  std::string model;
  std::string serial;
  std::string failedStep;
  std::string operatorName;
  std::string workOrder;

  // ended - started, or -1 when the row has no end.
  std::int64_t DurationMs() const;
};

// The text an interrupted row's fail_text carries.
constexpr const char* kInterruptedText = "The station stopped before this device's run ended";

// "2026-12-13T04:45:00.123Z"; "" for 0.
std::string FormatUtcMs(std::int64_t ms);
// Accepts the form above, also without milliseconds or "Z", and a date alone
// ("2026-12-13", midnight UTC). False for anything else.
[[nodiscard]] bool ParseUtcMs(const std::string& text, std::int64_t* ms);
// Milliseconds since 1970 UTC now.
std::int64_t NowUtcMs();
// count random bytes as lower-case hex digits (record and run ids).
std::string RandomHex(std::size_t bytes);

}  // namespace kivo::records
