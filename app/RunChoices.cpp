#include "app/RunChoices.h"

namespace kivo {

RunChoices ChoicesFromIni(const IniConfig& ini) {
  RunChoices choices;
  choices.rePartition = ini.rePartition;
  choices.autoReboot = ini.autoReboot;
  choices.fResetTime = ini.fResetTime;
  choices.phoneEfsClear = ini.phoneEfsClear;
  choices.phoneBootUpdate = ini.phoneBootUpdate;
  choices.flashLock = ini.flashLock;
  choices.nandErase = ini.nandErase;
  choices.tFlash = ini.tFlash;
  choices.factoryResetTime = ini.factoryResetTime;
  return choices;
}

bool HasSomethingToRun(const RunChoices& choices) {
  for (bool selected : choices.roleSelected) {
    if (selected) return true;
  }
  return choices.rePartition || choices.deviceInfo || choices.rtnForSprint;
}

DownloadSettings BuildDownloadSettings(const RunChoices& choices) {
  DownloadSettings settings;
  settings.FlashLock = choices.flashLock;
  settings.RtnForSprint = choices.rtnForSprint;
  settings.RePartition = choices.rePartition;
  settings.AutoReboot = choices.autoReboot;
  settings.FResetTime = choices.fResetTime;
  settings.DeviceInfo = choices.deviceInfo;
  settings.PhoneEFSClear = choices.phoneEfsClear;
  settings.PhoneBootUpdate = choices.phoneBootUpdate;
  settings.NandErase = choices.nandErase;
  settings.TFlash = choices.tFlash;
  for (int role = 0; role < kRoleCount; ++role) {
    settings.RoleSelected[static_cast<std::size_t>(role)] =
        choices.roleSelected[static_cast<std::size_t>(role)];
  }
  settings.RolePath = choices.rolePath;
  settings.PitPath = choices.pitPath;
  settings.FactoryResetTime = choices.factoryResetTime;
  return settings;
}

}  // namespace kivo
