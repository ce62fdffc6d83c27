// Routes the log lines of a package check to a window as UM_LOG reports (socket -1,
// device id -1, integers 0 and 0), the way the log view expects lines that belong to
// no device.
//
// The returned sink sends synchronously from the checking thread; the window must
// outlive it. Any thread may call the sink, as Window::Send allows.
#pragma once

#include "firmware/PackageMd5.h"
#include "platform/Window.h"

namespace kivo {

Md5LogSink Md5LogToWindow(platform::Window* window);

}  // namespace kivo
