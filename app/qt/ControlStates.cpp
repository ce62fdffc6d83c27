/*
 * Decides which main-window controls are usable, from the ini flags and from whether a run or
 * check is in progress, and copies the option and file boxes to and from RunChoices. SetBusy first
 * sets every run control to the same state. When the window leaves the busy state, it reapplies
 * ApplyOptionEnables and ApplyButtonOptions, so the ini flags narrow what was just enabled.
 * DeviceInfo and RTN for Sprint are not among the boxes that SetBusy toggles.
 */
#include "app/qt/ControlStates.h"

#include <QCheckBox>
#include <QPushButton>

#include "app/qt/FileRowsPanel.h"
#include "app/qt/OptionsTab.h"
#include "app/qt/PitTab.h"

namespace kivo::gui {
namespace {

// The option boxes whose first states come from the ini file.
constexpr OptionBox kIniOptions[] = {kFlashLock,    kRePartition,    kAutoReboot, kFResetTime,
                                     kPhoneEFSClear, kPhoneBootUpdate, kNandErase, kTFlash};

// BL, AP, CP and CSC each have their own flag; any other role, ROLE_UMS included, falls to
// umsPatch.
bool RowAllowed(const IniConfig& ini, int role) {
  switch (role) {
    case ROLE_BL: return ini.bootloader;
    case ROLE_AP: return ini.pda;
    case ROLE_CP: return ini.phone;
    case ROLE_CSC: return ini.csc;
    default: return ini.umsPatch;
  }
}

}  // namespace

// The loop must come before the phoneEnable override, or it would re-enable the two phone boxes;
// DeviceInfo is not in kIniOptions, so it is set on its own.
void ApplyOptionEnables(const MainWidgets& w, const IniConfig& ini) {
  for (OptionBox box : kIniOptions) w.options->Box(box)->setEnabled(ini.optionEnable);
  if (!ini.phoneEnable) {
    w.options->Box(kPhoneBootUpdate)->setEnabled(false);
    w.options->Box(kPhoneEFSClear)->setEnabled(false);
  }
  w.options->Box(kDeviceInfo)->setEnabled(ini.deviceInfo);
}

void ApplyButtonOptions(const MainWidgets& w, const IniConfig& ini) {
  // SetRowEnabled also covers the PATCH button on the UMS row, so whichever of UMS or PATCH is
  // shown follows umsPatch.
  for (int role = 0; role < kRoleCount; ++role) w.files->SetRowEnabled(role, RowAllowed(ini, role));
}

void SetBusy(const MainWidgets& w, const IniConfig& ini, bool busy) {
  const bool enabled = !busy;
  // Start, Reset, Exit and the Pit button are not narrowed by the ini flags afterwards, so leaving
  // busy always enables them.
  for (QPushButton* button : {w.start, w.reset, w.exit}) button->setEnabled(enabled);
  for (OptionBox box : kIniOptions) w.options->Box(box)->setEnabled(enabled);
  for (int role = 0; role < kRoleCount; ++role) w.files->SetRowEnabled(role, enabled);
  w.pit->Button()->setEnabled(enabled);
  if (!busy) {
    // What the ini file disabled stays disabled after a busy period.
    ApplyOptionEnables(w, ini);
    ApplyButtonOptions(w, ini);
  }
}

// factoryResetTime is passed through from the caller and not read from any widget.
RunChoices ReadChoices(const MainWidgets& w, int factoryResetTime) {
  RunChoices c;
  const OptionsTab& o = *w.options;
  c.flashLock = o.IsTicked(kFlashLock);
  c.rtnForSprint = o.IsTicked(kRtnForSprint);
  c.rePartition = o.IsTicked(kRePartition);
  c.autoReboot = o.IsTicked(kAutoReboot);
  c.fResetTime = o.IsTicked(kFResetTime);
  c.deviceInfo = o.IsTicked(kDeviceInfo);
  c.phoneEfsClear = o.IsTicked(kPhoneEFSClear);
  c.phoneBootUpdate = o.IsTicked(kPhoneBootUpdate);
  c.nandErase = o.IsTicked(kNandErase);
  c.tFlash = o.IsTicked(kTFlash);
  for (int role = 0; role < kRoleCount; ++role) {
    const auto i = static_cast<std::size_t>(role);
    c.roleSelected[i] = w.files->IsTicked(role);
    c.rolePath[i] = w.files->Path(role).toStdString();
  }
  c.pitPath = w.pit->Path().toStdString();
  c.factoryResetTime = factoryResetTime;
  return c;
}

// DeviceInfo is left untouched, so it keeps whatever ApplyOptionEnables and the operator gave it.
void WriteOptionBoxes(const MainWidgets& w, const RunChoices& c) {
  OptionsTab& o = *w.options;
  o.SetTicked(kFlashLock, c.flashLock);
  o.SetTicked(kRePartition, c.rePartition);
  o.SetTicked(kAutoReboot, c.autoReboot);
  o.SetTicked(kFResetTime, c.fResetTime);
  o.SetTicked(kPhoneEFSClear, c.phoneEfsClear);
  o.SetTicked(kPhoneBootUpdate, c.phoneBootUpdate);
  o.SetTicked(kNandErase, c.nandErase);
  o.SetTicked(kTFlash, c.tFlash);
  o.SetTicked(kRtnForSprint, c.rtnForSprint);
}

}  // namespace kivo::gui
