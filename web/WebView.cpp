/*
 * Parses the listen address, builds the feed and its server, and keeps both only once the server
 * has bound; it then derives the address to show and, for a reachable host, the warning.
 */
#include "web/WebView.h"

namespace kivo::web {

bool WebView::Start(const WebViewSettings& settings, std::string* error) {
  if (settings.listen.empty()) return true;
  WebOptions options;
  if (!ParseListen(settings.listen, &options.host, &options.port, error)) return false;
  options.recordsPath = settings.recordsPath;
  options.recordsWaiting = settings.recordsWaiting;
  auto feed = std::make_unique<WebFeed>(settings.lineMode ? "line" : "batch", settings.version);
  auto server = std::make_unique<WebServer>(*feed, options);
  // On failure both are destroyed here, server first, so m_feed stays null and Feed() reports no
  // view.
  if (!server->Start(error)) return false;
  m_feed = std::move(feed);
  m_server = std::move(server);
  const bool v6 = options.host.find(':') != std::string::npos;
  m_address = "http://" + (v6 ? "[" + options.host + "]" : options.host) + ":" +
              std::to_string(m_server->Port()) + "/";
  if (!IsLoopbackHost(options.host)) {
    m_warning = "the web view listens on " + options.host +
                ", which other machines can reach; it has no authentication";
  }
  return true;
}

void WebView::Stop() {
  if (m_server) m_server->Stop();
}

}  // namespace kivo::web
