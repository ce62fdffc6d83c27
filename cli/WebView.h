// The console's web view: the feed of the run's events and the server over it, when
// --http or [Web] Listen asks for one. Says where it listens, and warns when the
// address is reachable from other machines (the view has no authentication).
//
// Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/observer/StationRecords.h"
#include "web/WebFeed.h"
#include "web/WebServer.h"

namespace kivo::cli {

class WebView {
 public:
  // listen "": no view. False with error when listen cannot be read or bound.
  bool Start(const std::string& listen, bool lineMode, const observer::StationRecords& records,
             std::string* error);
  // The feed to hand the events to (null: no view).
  web::WebFeed* Feed() { return m_feed.get(); }
  void Stop();

 private:
  std::unique_ptr<web::WebFeed> m_feed;
  std::unique_ptr<web::WebServer> m_server;
};

}  // namespace kivo::cli
