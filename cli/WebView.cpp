/*
 * Starts the optional web view: it parses the listen text, builds the feed and then the server
 * over it, and announces the bound port. Stop does nothing when Start never created a server.
 */
#include "cli/WebView.h"

#include <cstdio>

#include "BuildVersion.h"
#include "cli/PrepareFiles.h"

namespace kivo::cli {

bool WebView::Start(const std::string& listen, bool lineMode,
                    const observer::StationRecords& records, std::string* error) {
  if (listen.empty()) return true;
  web::WebOptions options;
  if (!web::ParseListen(listen, &options.host, &options.port, error)) return false;
  options.recordsPath = records.Enabled() ? records.Path() : std::string();
  // Captures records by reference, so records must outlive the server.
  options.recordsWaiting = [&records] { return records.RecordsWaiting(); };
  m_feed = std::make_unique<web::WebFeed>(lineMode ? "line" : "batch", KIVO_VERSION_TEXT);
  m_server = std::make_unique<web::WebServer>(*m_feed, options);
  if (!m_server->Start(error)) return false;
  const std::string host =
      options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
  PrintOsmLine("Web view at http://" + host + ":" + std::to_string(m_server->Port()) + "/");
  if (!web::IsLoopbackHost(options.host)) {
    std::fprintf(stderr,
                 "netkivo3-cli: warning: the web view listens on %s, which other machines can "
                 "reach; it has no authentication\n",
                 options.host.c_str());
  }
  return true;
}

void WebView::Stop() {
  if (m_server) m_server->Stop();
}

}  // namespace kivo::cli
