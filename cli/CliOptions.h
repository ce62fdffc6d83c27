// The command line of netkivo3-cli: one table of options, the parser and the help
// text generated from it. No threads.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "session/DownloadSettings.h"

namespace kivo::cli {

struct CliOptions {
  std::optional<std::string> iniPath;  // default: NetKivo3.ini in the current directory
  std::array<std::optional<std::string>, kRoleCount> rolePath;
  std::optional<std::string> pitPath;
  std::optional<int> startAt;
  std::optional<int> slots;
  std::optional<int> port;
  std::optional<int> timeoutMs;
  std::optional<int> packetSize;
  std::optional<int> factoryResetTime;
  std::optional<int> maxWaitS;
  std::optional<bool> rePartition;
  std::optional<bool> autoReboot;
  std::optional<bool> fResetTime;
  std::optional<bool> flashLock;
  std::optional<bool> nandErase;
  std::optional<bool> tFlash;
  std::optional<bool> efsClear;
  std::optional<bool> bootUpdate;
  std::optional<bool> deviceInfo;
  std::optional<bool> rtnForSprint;
  std::optional<std::string> results;    // [Results] Database
  std::optional<std::string> operatorName;
  std::optional<std::string> workOrder;
  std::optional<std::string> events;     // a file, or "-" for standard output
  std::optional<std::string> http;       // the web view's ADDR:PORT
  std::optional<std::string> listenAddress;
  std::optional<std::string> allowedPeers;
  std::optional<bool> lineMode;
};

enum class ParseOutcome { kRun, kHelp, kVersion, kError };

// Reads argv into options; on kError, error says what was wrong.
ParseOutcome ParseCliOptions(int argc, const char* const* argv, CliOptions* options,
                             std::string* error);
std::string CliHelpText();

}  // namespace kivo::cli
