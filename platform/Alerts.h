// The beep and the message box, routed to sinks that the front end installs.
//
// The Qt window shows a modal box on its GUI thread (a worker that shows one waits);
// the console writes one line to stderr; tests record them. Thread-safe.
#pragma once

#include <functional>
#include <string>

namespace platform {

using BeepSink = std::function<void()>;
using MessageBoxSink = std::function<void(const std::string& text, const std::string& caption)>;

// The default beep writes a bell to stderr when it is a terminal.
void SetBeepSink(BeepSink sink);
// The default message box writes "caption: text" as one line to stderr.
void SetMessageBoxSink(MessageBoxSink sink);

void Beep();
void ShowMessageBox(const std::string& text, const std::string& caption = "NetKivo3");

}  // namespace platform
