// The choices a front end collects for one run (option boxes, file boxes, paths)
// and the DownloadSettings record built from them. Plain data, no threads.
#pragma once

#include <array>
#include <string>

#include "app/IniConfig.h"
#include "session/DownloadSettings.h"

namespace kivo {

constexpr const char* kNothingSelectedText = "No binary is selected !";
constexpr const char* kNothingSelectedCaption = "Kivo Downloader";

struct RunChoices {
  bool flashLock = false;
  bool rtnForSprint = false;
  bool rePartition = false;
  bool autoReboot = true;
  bool fResetTime = true;
  bool deviceInfo = false;
  bool phoneEfsClear = false;
  bool phoneBootUpdate = false;
  bool nandErase = false;
  bool tFlash = false;
  std::array<bool, kRoleCount> roleSelected{};
  std::array<std::string, kRoleCount> rolePath{};
  std::string pitPath;
  int factoryResetTime = 1;  // seconds
};

// The boxes as the window starts: option states from the ini file, DeviceInfo and
// RTN for Sprint unchecked, no file.
RunChoices ChoicesFromIni(const IniConfig& ini);

// A run needs a file, or one of Re-Partition, DeviceInfo and RTN for Sprint, unless
// the program is a one-click build.
bool HasSomethingToRun(const RunChoices& choices);

DownloadSettings BuildDownloadSettings(const RunChoices& choices);

}  // namespace kivo
