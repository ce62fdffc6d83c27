// The program's own executable, where a one-click build carries its firmware.
#pragma once

#include <string>

namespace platform {

// Full path of the running executable (/proc/self/exe resolved), or the path set
// by OverrideExecutablePath. Empty when it cannot be found.
[[nodiscard]] std::string ExecutablePath();
// Makes ExecutablePath return another file; an empty path restores the real one.
// For tests that need a session to look at a prepared executable.
void OverrideExecutablePath(const std::string& path);

}  // namespace platform
