#include "web/WebServer.h"

#include <arpa/inet.h>

#include <cstring>
#include <utility>

#include <httplib.h>

#include "platform/SystemError.h"

namespace kivo::web {

namespace {

// Limits that keep a slow or huge request from holding the view: no request has a
// body worth reading, and a client that stops sending is dropped.
constexpr std::size_t kMaxPayload = 4096;
constexpr time_t kReadTimeoutS = 5;
constexpr time_t kWriteTimeoutS = 5;
constexpr time_t kKeepAliveS = 5;

[[nodiscard]] bool ParsePort(const std::string& text, int* port) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return false;
  *port = value;
  return true;
}

}  // namespace

bool ParseListen(const std::string& text, std::string* host, int* port, std::string* error) {
  std::string h;
  std::string p = text;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find("]:");
    if (close == std::string::npos) {
      *error = "the web view's address must be ADDR:PORT, not \"" + text + "\"";
      return false;
    }
    h = text.substr(1, close - 1);
    p = text.substr(close + 2);
  } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
    h = text.substr(0, colon);
    p = text.substr(colon + 1);
    if (h.find(':') != std::string::npos) {
      *error = "the web view's address must have an IPv6 host in brackets ([::1]:8080), not \"" +
               text + "\"";
      return false;
    }
  }
  if (!ParsePort(p, port)) {
    *error = "the web view's address must be ADDR:PORT with a port from 0 (any free one) to "
             "65535, not \"" + text + "\"";
    return false;
  }
  *host = h.empty() ? "127.0.0.1" : h;
  return true;
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

WebServer::WebServer(WebFeed& feed, WebOptions options)
    : m_feed(feed), m_options(std::move(options)), m_server(std::make_unique<httplib::Server>()) {}

WebServer::~WebServer() { Stop(); }

bool WebServer::Start(std::string* error) {
  httplib::Server& s = *m_server;
  // Held event streams never take the threads the other requests need.
  const int threads = (m_options.threads > 0 ? m_options.threads : 1) +
                      (m_options.maxStreams > 0 ? m_options.maxStreams : 0);
  s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  s.set_payload_max_length(kMaxPayload);
  s.set_read_timeout(kReadTimeoutS, 0);
  s.set_write_timeout(kWriteTimeoutS, 0);
  s.set_keep_alive_timeout(kKeepAliveS);
  Route();
  // The server says only whether it could bind; the system's reason is left behind.
  platform::ClearSystemError();
  if (m_options.port == 0) {
    m_port = s.bind_to_any_port(m_options.host);
  } else if (s.bind_to_port(m_options.host, m_options.port)) {
    m_port = m_options.port;
  }
  if (m_port <= 0) {
    const int saved = platform::LastSystemError();
    *error = "the web view cannot listen on " + m_options.host + ":" +
             std::to_string(m_options.port) +
             (saved ? std::string(": ") + std::strerror(saved) : std::string());
    return false;
  }
  m_thread = std::thread([this] {
    (void)m_server->listen_after_bind();  // returns once stopped; how it ended changes nothing
    m_bListenEnded.store(true);
  });
  // The server's stop only reaches a server that has begun to run: one stopped
  // before its loop began would then run on and wait for a connection for ever.
  // Wait until it runs (or has already ended).
  while (!m_server->is_running() && !m_bListenEnded.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void WebServer::Stop() {
  m_feed.Close();
  if (m_thread.joinable()) {
    m_server->stop();
    m_thread.join();
  }
}

}  // namespace kivo::web
