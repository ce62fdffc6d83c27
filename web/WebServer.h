// The station's read-only web view: an HTTP server (cpp-httplib) on threads of its
// own that serves the status, the records, the events as Server-Sent Events, the
// Prometheus metrics and one static page. It reads only the WebFeed's snapshot and
// the records file; whatever happens to it or its clients, the run goes on.
//
// Start and Stop: the front end's owner thread. The handlers run on the pool.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "web/WebFeed.h"

namespace httplib {
class Server;
}

namespace kivo::web {

// "ADDR:PORT", "[V6ADDR]:PORT", ":PORT" or "PORT"; without a host the view binds
// 127.0.0.1 only. False with error when it cannot be read.
[[nodiscard]] bool ParseListen(const std::string& text, std::string* host, int* port, std::string* error);
// A host that only this machine can reach (no warning needed).
bool IsLoopbackHost(const std::string& host);

struct WebOptions {
  std::string host = "127.0.0.1";
  int port = 0;                 // 0: any free port (see WebServer::Port)
  std::string recordsPath;      // the station's SQLite file ("" records are off)
  std::function<std::int64_t()> recordsWaiting;  // any thread; may be empty
  std::chrono::milliseconds keepAlive{15000};    // comment line on idle streams
  int threads = 8;              // pool threads for requests other than streams
  int maxStreams = 4;           // event streams at once, each on a thread of its
                                // own beside the pool's; the rest get 503
};

class WebServer {
 public:
  WebServer(WebFeed& feed, WebOptions options);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds, then serves on its own threads. False with error (address, port and the
  // system's reason) when it cannot bind.
  [[nodiscard]] bool Start(std::string* error);
  // The port bound.
  int Port() const { return m_port; }
  // Ends every stream and request, then the threads.
  void Stop();

 private:
  void Route();

  WebFeed& m_feed;
  WebOptions m_options;
  std::unique_ptr<httplib::Server> m_server;
  std::atomic<int> m_nStreams{0};
  int m_port = 0;
  std::thread m_thread;
  std::atomic<bool> m_bListenEnded{false};  // the listening thread's loop has returned
};

}  // namespace kivo::web
