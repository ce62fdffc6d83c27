/*
 * Builds a StationSetup from the ini file and the command line. LoadStationIni reads the ini named
 * by --ini, or the default name. It fails on a named file that is missing, a file that is too
 * large, or one that cannot be read, and otherwise only warns through message boxes.
 * BuildStationSetup then takes each setting from its option when given, else from the ini. It
 * validates the listen address, the peer filter, the role and partition table files, and the slot
 * and port values. *setup is written only after every check passes, so a failed call leaves the
 * caller's setup untouched.
 */
#include "cli/StationSetup.h"

#include <unistd.h>

#include "platform/Alerts.h"

namespace kivo::cli {
namespace {

constexpr int kNoListenPort = 1;

// Replaces *value only when the option was given, so the ini's value stays otherwise.
template <typename T>
void Override(const std::optional<T>& option, T* value) {
  if (option) *value = *option;
}

// Uses access() with R_OK, so a file that exists but lacks read permission is refused here too.
bool Readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

}  // namespace

bool LoadStationIni(const CliOptions& options, IniConfig* ini, std::string* error) {
  const std::string path = options.iniPath.value_or(kIniFileName);
  switch (LoadIniConfig(path, ini)) {
    case IniStatus::kRead:
      break;
    case IniStatus::kMissing:
      // A missing file is fatal only when --ini named it. A missing default file lets the run go
      // on with whatever LoadIniConfig left in ini.
      if (options.iniPath) {
        *error = "cannot read the ini file " + path;
        return false;
      }
      break;  // warned below, like a file without a Title
    case IniStatus::kTooLarge:
      *error = path + " is larger than " + std::to_string(kMaxIniFileBytes) + " bytes";
      return false;
    case IniStatus::kUnreadable:
      *error = "cannot read the ini file " + path;
      return false;
  }
  if (ini->LooksMissing()) platform::ShowMessageBox("NetKivo3.ini 파일이 없습니다");
  if (ini->hasBadLine) {
    platform::ShowMessageBox(path + ": a line could not be read whole (longer than 199 "
                             "characters, or malformed); its key may be cut or missing");
  }
  return true;
}

bool BuildStationSetup(const CliOptions& options, const IniConfig& ini, StationSetup* setup,
                       std::string* error) {
  StationSetup s;
  // slots is set first because startAt defaults to it. With 4 slots and no --start-at, the run
  // waits for 4 devices.
  s.slots = options.slots.value_or(ini.SlotCount());
  s.port = options.port.value_or(ini.tcpPort);
  s.timeoutMs = options.timeoutMs.value_or(ini.timeout);
  s.packetSize = options.packetSize.value_or(ini.packetSize);
  s.startAt = options.startAt.value_or(s.slots);
  s.maxWaitS = options.maxWaitS.value_or(0);
  s.lineMode = options.lineMode.value_or(ini.lineMode);
  std::string why;
  if (!ParseListenAddress(options.listenAddress.value_or(ini.listenAddress), &s.listenAddress,
                          &why)) {
    *error = "the listening address (--listen-address, ini ListenAddress): " + why;
    return false;
  }
  if (!PeerFilter::Parse(options.allowedPeers.value_or(ini.allowedPeers), &s.allowedPeers,
                         &why)) {
    *error = "the allowed peers (--allowed-peers, ini AllowedPeers): " + why;
    return false;
  }

  RunChoices& c = s.choices;
  c = ChoicesFromIni(ini);
  Override(options.factoryResetTime, &c.factoryResetTime);
  Override(options.rePartition, &c.rePartition);
  Override(options.autoReboot, &c.autoReboot);
  Override(options.fResetTime, &c.fResetTime);
  Override(options.flashLock, &c.flashLock);
  Override(options.nandErase, &c.nandErase);
  Override(options.tFlash, &c.tFlash);
  Override(options.efsClear, &c.phoneEfsClear);
  Override(options.bootUpdate, &c.phoneBootUpdate);
  Override(options.deviceInfo, &c.deviceInfo);
  Override(options.rtnForSprint, &c.rtnForSprint);
  // A role given on the command line is selected and replaces the ini's path. Roles not given keep
  // what ChoicesFromIni set, and those are not checked for readability here.
  for (int role = 0; role < kRoleCount; ++role) {
    const auto& path = options.rolePath[static_cast<std::size_t>(role)];
    if (!path) continue;
    if (!Readable(*path)) {
      *error = std::string("cannot read the ") + RoleName(role) + " file " + *path;
      return false;
    }
    c.rolePath[static_cast<std::size_t>(role)] = *path;
    c.roleSelected[static_cast<std::size_t>(role)] = true;
  }
  if (options.pitPath) {
    if (!Readable(*options.pitPath)) {
      *error = "cannot read the partition table file " + *options.pitPath;
      return false;
    }
    c.pitPath = *options.pitPath;
  }

  // Judged after every override, so options can supply what the ini lacks.
  if (!HasSomethingToRun(c)) {
    *error = std::string(kNothingSelectedText) +
             " (give a file, --repartition, --device-info or --rtn-for-sprint)";
    return false;
  }
  // A --start-at of 3 with 2 slots could never be reached and is refused; equal values are
  // allowed.
  if (s.startAt > s.slots) {
    *error = "--start-at " + std::to_string(s.startAt) + " is more than the " +
             std::to_string(s.slots) + " slot(s)";
    return false;
  }
  if (s.port == kNoListenPort) {
    *error = "TcpPort 1 opens no listening socket: no device could connect";
    return false;
  }
  *setup = s;
  return true;
}

}  // namespace kivo::cli
