// A station's web view as both front ends start it from --http or [Web] Listen: the
// feed of the run's events and the server over it. Tells where it listens and
// whether the address needs a warning (the view has no authentication); each front
// end shows those texts its own way.
//
// The front end's owner thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "web/WebFeed.h"
#include "web/WebServer.h"

namespace kivo::web {

struct WebViewSettings {
  std::string listen;       // "ADDR:PORT" as ParseListen reads it; "": no view
  bool lineMode = false;
  std::string version;      // the program's version for the status and metrics
  std::string recordsPath;  // the station's SQLite file ("" records are off)
  std::function<std::int64_t()> recordsWaiting;  // any thread; may be empty
};

class WebView {
 public:
  // False with error (the address, and for a failed bind the system's reason) when
  // settings.listen cannot be read or bound. An empty listen starts nothing.
  bool Start(const WebViewSettings& settings, std::string* error);
  // The feed to hand the events to (null: no view).
  WebFeed* Feed() { return m_feed.get(); }
  // "http://HOST:PORT/" of a started view, "" without one.
  const std::string& Address() const { return m_address; }
  // For an address other machines can reach: the warning to show; "" otherwise.
  const std::string& Warning() const { return m_warning; }
  void Stop();

 private:
  std::unique_ptr<WebFeed> m_feed;
  std::unique_ptr<WebServer> m_server;
  std::string m_address;
  std::string m_warning;
};

}  // namespace kivo::web
