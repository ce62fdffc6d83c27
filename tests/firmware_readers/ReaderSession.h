// A session whose package readers a test calls directly: wired to a recording
// window and an idle loopback connection (the readers never touch the device).
// ExecutableOverride makes the session see a prepared one-click executable.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/SelfPath.h"
#include "session/DownloadSession.h"
#include "support/LoopbackPair.h"
#include "support/RecordingWindow.h"

namespace kivo::test {

class ExecutableOverride {
 public:
  explicit ExecutableOverride(const std::string& path) { platform::OverrideExecutablePath(path); }
  ~ExecutableOverride() { platform::OverrideExecutablePath({}); }
  ExecutableOverride(const ExecutableOverride&) = delete;
  ExecutableOverride& operator=(const ExecutableOverride&) = delete;
};

struct ReaderSession {
  explicit ReaderSession(const DownloadSettings& settings = {}) {
    session = std::make_unique<DownloadSession>(window.Window(), pair.Host(), 16384, 0);
    constructionLines = window.Lines();
    session->ApplySettings(settings);
    window.Clear();
  }

  DownloadSession& operator*() { return *session; }
  DownloadSession* operator->() { return session.get(); }
  std::vector<std::string> Lines() const { return window.Lines(); }

  RecordingWindow window;
  LoopbackPair pair;
  std::unique_ptr<DownloadSession> session;
  std::vector<std::string> constructionLines;
};

// Settings that select one role with one file.
inline DownloadSettings OneRole(int role, const std::string& path) {
  DownloadSettings s;
  s.RoleSelected[role] = 1;
  s.RolePath[role] = path;
  return s;
}

}  // namespace kivo::test
