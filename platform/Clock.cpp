/*
 * Millisecond ticks from std::chrono::steady_clock, and a sleep that skips the call when asked for
 * zero milliseconds.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace platform {

std::uint64_t TickMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(std::uint32_t ms) {
  if (ms != 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace platform
