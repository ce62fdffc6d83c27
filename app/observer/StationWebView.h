// The web view's settings for a station as both front ends start it: the listen
// address they read, the mode, the program's version and the station's records.
// Header only: kivo_observer itself does not link the web view; its users do.
//
// The front end's owner thread.
#pragma once

#include <string>

#include "BuildVersion.h"
#include "app/observer/StationRecords.h"
#include "web/WebView.h"

namespace kivo::observer {

// records must outlive the view (its server asks how many records wait).
inline web::WebViewSettings WebViewSettingsOf(const std::string& listen, bool lineMode,
                                              const StationRecords& records) {
  web::WebViewSettings settings;
  settings.listen = listen;
  settings.lineMode = lineMode;
  settings.version = KIVO_VERSION_TEXT;
  settings.recordsPath = records.Enabled() ? records.Path() : std::string();
  settings.recordsWaiting = [&records] { return records.RecordsWaiting(); };
  return settings;
}

}  // namespace kivo::observer
