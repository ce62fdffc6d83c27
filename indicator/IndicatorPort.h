// Where the indicator controller is attached: the ini value IndicatorPort turned
// into a serial device path. Shared by the ini reader and both front ends.
// Pure functions; callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace kivo {

// COM port n (1, 2, ...) is /dev/ttyS<n-1>; an empty string for n below 1.
std::string ComPortDevice(int port);

// Resolves an IndicatorPort value (surrounding blanks ignored):
//   missing, empty or a number equal to 0  -> true, *device empty (no indicator)
//   a decimal number n from 1 to 256       -> true, *device = ComPortDevice(n)
//   a path (contains '/')                   -> true, *device = the path as given
// Anything else returns false with a one-line reason in *err and *device empty.
[[nodiscard]] bool ResolveIndicatorPort(std::string_view value, std::string* device, std::string* err);

}  // namespace kivo
