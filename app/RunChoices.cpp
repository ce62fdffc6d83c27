/*
 * Moves option states between the ini record, the run choices and DownloadSettings through
 * member-pointer tables. ChoicesFromIni takes the first states of the option boxes from the ini.
 * BuildDownloadSettings turns every box into a 0 or 1 field and copies the roles, paths and reset
 * time. HasSomethingToRun decides whether a run would have any work.
 */
#include "app/RunChoices.h"

#include "session/OneClickTrailer.h"

namespace kivo {
namespace {

// The option boxes the ini file gives a first state.
struct IniBox {
  bool IniConfig::*ini;
  bool RunChoices::*box;
};
// DeviceInfo and RTN for Sprint have no row here, so they start unchecked whatever the ini says.
constexpr IniBox kIniBoxes[] = {
    {&IniConfig::rePartition, &RunChoices::rePartition},
    {&IniConfig::autoReboot, &RunChoices::autoReboot},
    {&IniConfig::fResetTime, &RunChoices::fResetTime},
    {&IniConfig::phoneEfsClear, &RunChoices::phoneEfsClear},
    {&IniConfig::phoneBootUpdate, &RunChoices::phoneBootUpdate},
    {&IniConfig::flashLock, &RunChoices::flashLock},
    {&IniConfig::nandErase, &RunChoices::nandErase},
    {&IniConfig::tFlash, &RunChoices::tFlash},
};

// Every option box and the settings field it fills.
struct SettingsBox {
  bool RunChoices::*box;
  std::int32_t DownloadSettings::*field;
};
// Every box has a row here, including the two the ini never sets.
constexpr SettingsBox kSettingsBoxes[] = {
    {&RunChoices::flashLock, &DownloadSettings::FlashLock},
    {&RunChoices::rtnForSprint, &DownloadSettings::RtnForSprint},
    {&RunChoices::rePartition, &DownloadSettings::RePartition},
    {&RunChoices::autoReboot, &DownloadSettings::AutoReboot},
    {&RunChoices::fResetTime, &DownloadSettings::FResetTime},
    {&RunChoices::deviceInfo, &DownloadSettings::DeviceInfo},
    {&RunChoices::phoneEfsClear, &DownloadSettings::PhoneEFSClear},
    {&RunChoices::phoneBootUpdate, &DownloadSettings::PhoneBootUpdate},
    {&RunChoices::nandErase, &DownloadSettings::NandErase},
    {&RunChoices::tFlash, &DownloadSettings::TFlash},
};

}  // namespace

RunChoices ChoicesFromIni(const IniConfig& ini) {
  RunChoices choices;
  for (const IniBox& b : kIniBoxes) choices.*b.box = ini.*b.ini;
  choices.factoryResetTime = ini.factoryResetTime;
  return choices;
}

bool HasSomethingToRun(const RunChoices& choices) {
  // Any ticked role is enough here, even one whose path is still empty.
  for (bool selected : choices.roleSelected) {
    if (selected) return true;
  }
  // A one-click build carries its own firmware: nothing needs to be chosen.
  return choices.rePartition || choices.deviceInfo || choices.rtnForSprint ||
         ProgramIsOneClick();
}

DownloadSettings BuildDownloadSettings(const RunChoices& choices) {
  DownloadSettings settings;
  // Each box becomes 1 when checked and 0 otherwise, in the settings' int32 fields.
  for (const SettingsBox& b : kSettingsBoxes) settings.*b.field = choices.*b.box ? 1 : 0;
  for (std::size_t role = 0; role < kRoleCount; ++role) {
    settings.RoleSelected[role] = choices.roleSelected[role] ? 1 : 0;
  }
  settings.RolePath = choices.rolePath;
  settings.PitPath = choices.pitPath;
  settings.FactoryResetTime = choices.factoryResetTime;
  return settings;
}

}  // namespace kivo
