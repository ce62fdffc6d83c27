// The web view's endpoints: what each path answers, and 404/405 for the rest.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

#include "records/RecordFilterOption.h"
#include "records/RecordJson.h"
#include "records/SqliteStore.h"
#include "web/WebPage.h"
#include "web/WebServer.h"

namespace kivo::web {

namespace {

// Records one request may list; a larger limit is cut to it.
constexpr int kMaxRecords = 1000;
// Paths the view serves: other methods on them get 405, any other path 404.
constexpr std::array<const char*, 5> kPaths = {"/", "/api/v1/status", "/api/v1/results",
                                               "/api/v1/events", "/metrics"};

// Every error answer is a JSON object with one error member, so clients read failures one way.
void Error(httplib::Response& res, int status, const std::string& text) {
  nlohmann::ordered_json body = {{"error", text}};
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  "application/json");
}

std::string StatusText(int status) {
  switch (status) {
    case 400: return "the request could not be read";
    case 413: return "the request is too large";
    case 414: return "the request's path is too long";
    case 431: return "the request's headers are too large";
    default: return "the request failed (" + std::to_string(status) + ")";
  }
}

bool KnownPath(const std::string& path) {
  for (const char* p : kPaths) {
    if (path == p) return true;
  }
  return false;
}

// Where a stream starts: after Last-Event-ID, else after ?after=, else now.
[[nodiscard]] bool StartSeq(const httplib::Request& req, std::uint64_t now, std::uint64_t* seq) {
  // Last-Event-ID wins over after=, so a reconnecting browser resumes where it stopped even when
  // the URL carries an older after=. With neither, the stream starts at the current seq and sends
  // only new events; text that cannot be parsed makes the caller answer 400.
  std::string text = req.get_header_value("Last-Event-ID");
  if (text.empty()) text = req.get_param_value("after");
  if (text.empty()) {
    *seq = now;
    return true;
  }
  return ParseEventId(text, seq);
}

// Keeps count of the streams open: one is given back when its response ends.
class StreamTicket {
 public:
  explicit StreamTicket(std::atomic<int>& count) : m_count(count) {}
  ~StreamTicket() { --m_count; }
  StreamTicket(const StreamTicket&) = delete;
  StreamTicket& operator=(const StreamTicket&) = delete;

 private:
  std::atomic<int>& m_count;
};

}  // namespace

void WebServer::Route() {
  httplib::Server& s = *m_server;

  s.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-cache");
    res.set_content(WebPageHtml(), "text/html; charset=utf-8");
  });

  s.Get("/api/v1/status", [this](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-cache");
    res.set_content(m_feed.StatusJson(), "application/json");
  });

  s.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    // recordsWaiting may be empty; the gauge then reads 0.
    const std::int64_t waiting = m_options.recordsWaiting ? m_options.recordsWaiting() : 0;
    res.set_content(m_feed.MetricsText(waiting), "text/plain; version=0.0.4; charset=utf-8");
  });

  s.Get("/api/v1/results", [this](const httplib::Request& req, httplib::Response& res) {
    records::RecordFilter filter;
    std::string error;
    for (const auto& [name, value] : req.params) {
      // Each query parameter must be a filter option ApplyFilterOption accepts; the first one it
      // rejects ends the request with 400 and its error.
      if (!records::ApplyFilterOption(name, value, &filter, &error)) return Error(res, 400, error);
    }
    // A missing limit, or one over 1000, becomes 1000: a request for 5000 lists 1000 records.
    if (!filter.limit || *filter.limit > kMaxRecords) filter.limit = kMaxRecords;
    // Checked after the filters, so a malformed query still gets 400 when records are off.
    if (m_options.recordsPath.empty()) return Error(res, 404, "records are off at this station");
    // The store is opened read-only for each request; a file that cannot be opened or listed
    // answers 503.
    records::SqliteStore store;
    std::vector<records::DeviceRecord> list;
    if (!store.Open(m_options.recordsPath, records::SqliteStore::Mode::kReadOnly, &error) ||
        !store.List(filter, &list, &error)) {
      return Error(res, 503, error);
    }
    nlohmann::ordered_json body = nlohmann::ordered_json::array();
    for (const records::DeviceRecord& r : list) body.push_back(records::RecordToJson(r));
    res.set_header("Cache-Control", "no-cache");
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json");
  });

  s.Get("/api/v1/events", [this](const httplib::Request& req, httplib::Response& res) {
    std::uint64_t seq = 0;
    if (!StartSeq(req, m_feed.Seq(), &seq)) {
      return Error(res, 400, "Last-Event-ID and after= take a sequence number");
    }
    // Incrementing before checking means two requests racing for the last place cannot both pass;
    // the one over the limit gives its place back.
    if (++m_nStreams > m_options.maxStreams) {
      --m_nStreams;
      res.set_header("Retry-After", "15");
      return Error(res, 503, "too many event streams at once");
    }
    // The ticket is shared into the content provider, and the count drops when the last copy of
    // the provider is destroyed.
    auto ticket = std::make_shared<StreamTicket>(m_nStreams);
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Accel-Buffering", "no");
    const auto wait = m_options.keepAlive;
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, ticket, seq, wait](std::size_t, httplib::DataSink& sink) mutable {
          std::vector<WebFeed::Entry> entries;
          bool gap = false;
          if (!m_feed.Next(seq, wait, &entries, &gap)) {
            // A closed feed ends the response normally.
            sink.done();
            return true;
          }
          std::string out;
          // Events the buffer no longer holds: the client reloads the status.
          if (gap) out += "event: resync\ndata: {}\n\n";
          for (const WebFeed::Entry& e : entries) {
            // The id line is what a browser sends back as Last-Event-ID when it reconnects.
            out += "id: " + std::to_string(e.seq) + "\ndata: " + e.data + "\n\n";
            seq = e.seq;
          }
          if (entries.empty()) out += ": keep-alive\n\n";
          // A failed write returns false, which ends the stream.
          return sink.write(out.data(), out.size());
        });
  });

  // Every other method: 405 on the view's paths, 404 elsewhere.
  const auto refuse = [](const httplib::Request& req, httplib::Response& res) {
    if (!KnownPath(req.path)) return Error(res, 404, "no such page: " + req.path);
    res.set_header("Allow", "GET, HEAD");
    Error(res, 405, req.method + " is not allowed here; the view is read-only");
  };
  s.Post(".*", refuse);
  s.Put(".*", refuse);
  s.Patch(".*", refuse);
  s.Delete(".*", refuse);
  s.Options(".*", refuse);

  s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // A body already set means a handler answered, through Error or otherwise; it is kept.
    if (!res.body.empty()) return;
    if (res.status == 404) return Error(res, 404, "no such page: " + req.path);
    Error(res, res.status, StatusText(res.status));
  });
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    // Any exception from a handler becomes a plain 500, with none of its details.
    Error(res, 500, "the web view failed to answer");
  });
}

}  // namespace kivo::web
