/*
 * Parses the IndicatorPort setting: blanks are trimmed, all-digit values become COM numbers mapped
 * through ComPortDevice, values containing '/' pass through as paths, and anything else is
 * rejected with a message.
 */
#include "indicator/IndicatorPort.h"

#include <cctype>

namespace kivo {

namespace {

// Highest COM number accepted; far above any real machine, low enough that the
// arithmetic below cannot overflow.
constexpr int kMaxComPort = 256;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string ComPortDevice(int port) {
  if (port < 1) return {};
  // COM1 maps to /dev/ttyS0, so the number is shifted down by one.
  return "/dev/ttyS" + std::to_string(port - 1);
}

bool ResolveIndicatorPort(std::string_view value, std::string* device, std::string* err) {
  device->clear();
  value = Trim(value);
  if (value.empty()) return true;
  if (AllDigits(value)) {
    // Leading zeros are skipped: "007" gives digits "7" and port 7, hence /dev/ttyS6; a value of
    // only zeros means no indicator.
    std::size_t first = value.find_first_not_of('0');
    if (first == std::string_view::npos) return true;  // "0", "00": no indicator
    std::string_view digits = value.substr(first);
    int port = 0;
    // More than three significant digits leaves port at 0, so "1000" falls into the range error,
    // as "257" does by passing the upper bound.
    if (digits.size() <= 3) {
      for (char c : digits) port = port * 10 + (c - '0');
    }
    if (port < 1 || port > kMaxComPort) {
      *err = "IndicatorPort: COM port number " + std::string(value) + " is out of range (1 to " +
             std::to_string(kMaxComPort) + ")";
      return false;
    }
    *device = ComPortDevice(port);
    return true;
  }
  if (value.find('/') != std::string_view::npos) {
    *device = std::string(value);
    return true;
  }
  *err = "IndicatorPort: \"" + std::string(value) +
         "\" is neither a COM port number nor a device path";
  return false;
}

}  // namespace kivo
