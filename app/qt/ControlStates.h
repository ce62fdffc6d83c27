// Which of the main window's controls may be used, and the exchange between the
// option and file boxes and a run's choices. The ini flags decide which file rows
// and option boxes are usable; a busy window (a run, a package check) disables the
// run's controls and, when it is done, gives back exactly what the ini file allows.
// GUI thread only.
#pragma once

#include "app/IniConfig.h"
#include "app/RunChoices.h"
#include "app/qt/MainWidgets.h"

namespace kivo::gui {

// OptionEnable, PhoneEnable and DeviceInfo: which option boxes may be used.
void ApplyOptionEnables(const MainWidgets& w, const IniConfig& ini);
// The ButtonOption flags: which file rows (button and box) may be used.
void ApplyButtonOptions(const MainWidgets& w, const IniConfig& ini);
// Disables Start, Reset, Exit, the eight option boxes, the file boxes and the file
// and PIT buttons while busy; afterwards enables them as the ini flags allow.
void SetBusy(const MainWidgets& w, const IniConfig& ini, bool busy);

// The boxes, the path boxes and the Pit path as a run's choices.
RunChoices ReadChoices(const MainWidgets& w, int factoryResetTime);
// Ticks the eight option boxes of the ini file (Flash Lock to T Flash) as in choices,
// and RTN for Sprint; DeviceInfo keeps its state.
void WriteOptionBoxes(const MainWidgets& w, const RunChoices& choices);

}  // namespace kivo::gui
