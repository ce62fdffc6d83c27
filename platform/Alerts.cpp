/*
 * Keeps the two sinks in globals under one mutex; Beep and ShowMessageBox copy the current sink
 * under the lock and call it after releasing it, so a blocking sink holds no lock and may itself
 * change the sinks.
 */
#include "platform/Alerts.h"

#include <unistd.h>

#include <cstdio>

#include "platform/ThreadSafety.h"

namespace platform {
namespace {

Mutex g_sinkLock;
BeepSink g_beep GUARDED_BY(g_sinkLock);
MessageBoxSink g_messageBox GUARDED_BY(g_sinkLock);

}  // namespace

void SetBeepSink(BeepSink sink) {
  MutexLock lock(g_sinkLock);
  g_beep = std::move(sink);
}

void SetMessageBoxSink(MessageBoxSink sink) {
  MutexLock lock(g_sinkLock);
  g_messageBox = std::move(sink);
}

void Beep() {
  BeepSink sink;
  {
    MutexLock lock(g_sinkLock);
    sink = g_beep;
  }
  if (sink) {
    sink();
  } else if (isatty(STDERR_FILENO)) {
    std::fputc('\a', stderr);
    std::fflush(stderr);
  }
}

void ShowMessageBox(const std::string& text, const std::string& caption) {
  MessageBoxSink sink;
  {
    MutexLock lock(g_sinkLock);
    sink = g_messageBox;
  }
  if (sink) {
    sink(text, caption);
  } else {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
}

}  // namespace platform
