// Millisecond tick and sleep.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start; never goes backwards.
std::uint64_t TickMs();
void SleepMs(std::uint32_t ms);

}  // namespace platform
