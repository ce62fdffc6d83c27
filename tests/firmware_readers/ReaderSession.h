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

using ImageList = std::vector<std::unique_ptr<ImageEntry>>;
using Reader = bool (DownloadSession::*)(const std::string&, ImageList&, int);

// What one call of a reader gave.
struct Listing {
  bool ok = false;
  ImageList images;
};

// "name@offset+size" for every image, in order: compact to compare.
inline std::vector<std::string> Describe(const ImageList& images) {
  std::vector<std::string> out;
  for (const auto& image : images) {
    out.push_back(std::string(image->fileName) + "@" + std::to_string(image->dataOffset) + "+" +
                  std::to_string(image->dataSize));
  }
  return out;
}

struct ReaderSession {
  explicit ReaderSession(const DownloadSettings& settings = {}, unsigned packetSize = 16384) {
    session = std::make_unique<DownloadSession>(window.Window(), pair.Host(), packetSize, 0);
    constructionLines = window.Lines();
    session->ApplySettings(settings);
    window.Clear();
  }

  // Calls reader on path into a fresh list.
  Listing List(Reader reader, const std::string& path, int index) {
    Listing listing;
    listing.ok = ((*session).*reader)(path, listing.images, index);
    return listing;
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
