// The window seam: the only way the engine talks to a front end.
//
// A Window has an owner thread that handles its messages one at a time. Send from
// another thread blocks until the owner has handled the message and returns the
// handler's result; Send from the owner thread calls the handler directly, so nested
// sends work. Post queues the message and returns at once.
#pragma once

#include <cstdint>

namespace platform {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

class Window {
 public:
  virtual ~Window() = default;

  virtual LRESULT Send(unsigned msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual void Post(unsigned msg, WPARAM wParam, LPARAM lParam) = 0;
};

}  // namespace platform
