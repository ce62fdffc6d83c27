// The web view of a real netkivo3-cli in line mode with simulated phones, through a
// real HTTP client: the status, records, metrics and event stream agree with the run
// and with --events; bad and slow requests get clear answers and stall neither the
// station nor other clients; the page in headless Chromium shows every card PASS.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "cli/ChildProcess.h"
#include "faults/FaultStation.h"
#include "web/WebFeed.h"
#include "web/WebServer.h"

namespace kivo::test {
namespace {

using Json = nlohmann::json;
constexpr unsigned kStartMs = 30000;
constexpr auto kRunLimit = std::chrono::seconds(150);

// The number after marker in text (0 when it is not there).
int NumberAfter(const std::string& text, const std::string& marker) {
  const std::size_t at = text.find(marker);
  return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + marker.size());
}

// netkivo3-cli in line mode with the web view on a free port of 127.0.0.1.
class WebStation {
 public:
  explicit WebStation(FaultStation& files, std::vector<std::string> extra = {}) : m_files(files) {
    std::vector<std::string> argv = {CLI_PATH, "--line", "--slots", "8", "--port", "0",
                                     "--timeout", "1000", "--packet-size", "4096",
                                     "--factory-reset-time", "0", "--http", "127.0.0.1:0",
                                     "--events", files.File("events.jsonl"),
                                     "--results", files.File("results.db")};
    for (const std::string& arg : files.FlashEverything()) argv.push_back(arg);
    argv.insert(argv.end(), extra.begin(), extra.end());
    m_cli = std::make_unique<ChildProcess>(argv, files.File(""));
    if (!m_cli->WaitForOutput("Listening on port", kStartMs)) return;
    m_port = std::to_string(NumberAfter(m_cli->Out(), "Listening on port "));
    m_webPort = NumberAfter(m_cli->Out(), "Web view at http://127.0.0.1:");
  }
  ~WebStation() {
    if (m_cli) m_cli->Signal(SIGINT);
  }

  bool Up() const { return m_webPort > 0; }
  int WebPort() const { return m_webPort; }
  ChildProcess& Cli() { return *m_cli; }
  void Phone(int i, std::vector<std::string> extra = {}) {
    m_phones.push_back(std::make_unique<ChildProcess>(m_files.PhoneArgv(i, m_port, extra)));
  }
  std::unique_ptr<httplib::Client> Client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", m_webPort);
    client->set_read_timeout(30, 0);
    return client;
  }
  // The status once done(status) holds; null when the run limit passed or the
  // station is gone (nothing listens on its port any more).
  Json StatusWhen(const std::function<bool(const Json&)>& done) const {
    const auto until = std::chrono::steady_clock::now() + kRunLimit;
    auto client = Client();
    while (std::chrono::steady_clock::now() < until) {
      const auto reply = client->Get("/api/v1/status");
      if (reply.error() == httplib::Error::Connection) return nullptr;
      if (reply && reply->status == 200) {
        Json status = Json::parse(reply->body);
        if (done(status)) return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
  }
  // Ends the line (Ctrl+C) and returns the exit code.
  int Stop() {
    m_cli->Signal(SIGINT);
    const int code = m_cli->Wait(60000);
    for (auto& phone : m_phones) phone->Wait(60000);
    return code;
  }

 private:
  FaultStation& m_files;
  std::unique_ptr<ChildProcess> m_cli;
  std::vector<std::unique_ptr<ChildProcess>> m_phones;
  std::string m_port;
  int m_webPort = 0;
};

bool AllDone(const Json& status, int devices) {
  const Json& c = status["counts"];
  return c["passed"].get<int>() + c["failed"].get<int>() + c["interrupted"].get<int>() >= devices;
}

// The server-sent events of one stream: ids and data lines, until want events came.
struct Sse {
  std::vector<std::uint64_t> ids;
  std::vector<std::string> data;
};

Sse ReadEvents(int port, const httplib::Headers& headers, const std::string& path,
               const std::function<bool(const Sse&)>& enough) {
  Sse sse;
  std::string pending;
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  client.Get(path, headers, [&](const char* data, std::size_t size) {
    pending.append(data, size);
    for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
      std::istringstream block(pending.substr(0, end));
      pending.erase(0, end + 2);
      for (std::string line; std::getline(block, line);) {
        if (line.rfind("id: ", 0) == 0) sse.ids.push_back(std::stoull(line.substr(4)));
        if (line.rfind("data: ", 0) == 0) sse.data.push_back(line.substr(6));
      }
    }
    return !enough(sse);
  });
  return sse;
}

int CountEvents(const std::vector<std::string>& data, const std::string& event) {
  int n = 0;
  for (const std::string& d : data) n += Json::parse(d)["event"] == event ? 1 : 0;
  return n;
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A view stopped as soon as it has started (a window closed at once, a station whose
// other settings fail) must not leave its listening thread waiting for a connection
// that never comes: the stop would then wait for ever. Each round is a fresh view.
TEST(WebServer, AViewStoppedRightAfterItStartedStops) {
  for (int round = 0; round < 100; ++round) {
    web::WebFeed feed("batch", "test");
    web::WebServer server(feed, web::WebOptions{});
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    ASSERT_GT(server.Port(), 0);
  }  // each destructor stops its view
}

TEST(WebEndToEnd, TheApiFollowsARunOfEightPhonesAndAgreesWithTheEventStream) {
  FaultStation files;
  WebStation station(files);
  ASSERT_TRUE(station.Up()) << station.Cli().Out() << station.Cli().Err();
  auto client = station.Client();

  // Before any phone: idle slots, every counter present at 0.
  const Json before = station.StatusWhen([](const Json&) { return true; });
  ASSERT_FALSE(before.is_null());
  EXPECT_EQ(before["mode"], "line");
  ASSERT_EQ(before["slots"].size(), 8u);
  for (const Json& slot : before["slots"]) EXPECT_EQ(slot["state"], "idle");
  const auto metrics0 = client->Get("/metrics");
  ASSERT_TRUE(metrics0);
  for (const char* line : {"netkivo3_devices_total{verdict=\"PASS\"} 0\n",
                           "netkivo3_devices_total{verdict=\"FAIL\"} 0\n",
                           "netkivo3_bytes_written_total 0\n",
                           "netkivo3_device_duration_seconds_count 0\n", "netkivo3_slots_busy 0\n",
                           "netkivo3_records_waiting 0\n", "netkivo3_build_info{version=\""}) {
    EXPECT_NE(metrics0->body.find(line), std::string::npos) << line << metrics0->body;
  }

  // One stream from the first event on, read while the phones run.
  Sse live;
  std::thread reader([&] {
    live = ReadEvents(station.WebPort(), {}, "/api/v1/events?after=0",
                      [](const Sse& s) { return CountEvents(s.data, "device_verdict") == 8; });
  });
  // Phone 5 stops answering after a few packets: it fails on the station's time-out.
  for (int i = 0; i < FaultStation::kPhones; ++i) {
    station.Phone(i, i == 5 ? std::vector<std::string>{"--stall-after-packets", "3"}
                            : std::vector<std::string>{});
  }
  const Json after = station.StatusWhen([](const Json& s) { return AllDone(s, 8); });
  reader.join();
  ASSERT_FALSE(after.is_null()) << station.Cli().Out() << station.Cli().Err();
  EXPECT_EQ(after["counts"]["passed"], 7);
  EXPECT_EQ(after["counts"]["failed"], 1);
  int failedId = 0;
  for (const Json& slot : after["slots"]) {
    if (slot["state"] == "FAIL") failedId = slot["device_id"].get<int>();
    if (slot["state"] == "PASS") {
      EXPECT_EQ(slot["percent"], 100);
    }
  }
  EXPECT_EQ(failedId, FaultStation::kFirstId + 5);

  // The stream carried exactly the objects --events wrote, numbered 1, 2, 3...
  const int code = station.Stop();
  EXPECT_EQ(code, 1) << "one phone failed";
  const std::vector<std::string> written = Lines(files.File("events.jsonl"));
  ASSERT_GE(written.size(), live.data.size());
  ASSERT_FALSE(live.data.empty());
  for (std::size_t i = 0; i < live.data.size(); ++i) {
    EXPECT_EQ(live.ids[i], i + 1);
    EXPECT_EQ(live.data[i], written[i]) << i;
  }
  EXPECT_EQ(CountEvents(live.data, "device_verdict"), 8);
}

TEST(WebEndToEnd, RecordsMetricsAndReplayAfterTheRun) {
  FaultStation files;
  WebStation station(files);
  ASSERT_TRUE(station.Up()) << station.Cli().Out() << station.Cli().Err();
  for (int i = 0; i < 4; ++i) {
    station.Phone(i, i == 2 ? std::vector<std::string>{"--stall-after-packets", "3"}
                            : std::vector<std::string>{});
  }
  ASSERT_FALSE(station.StatusWhen([](const Json& s) { return AllDone(s, 4); }).is_null())
      << station.Cli().Out() << station.Cli().Err();
  auto client = station.Client();
  // The records reach the file through the writer's own thread, after the verdicts.
  const auto until = std::chrono::steady_clock::now() + kRunLimit;
  for (bool closed = false; !closed && std::chrono::steady_clock::now() < until;) {
    const auto reply = client->Get("/api/v1/results");
    const Json rows = reply && reply->status == 200 ? Json::parse(reply->body) : Json::array();
    closed = rows.size() == 4;
    for (const Json& r : rows) closed = closed && !r["verdict"].is_null();
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // The records with the results tool's filters; a wrong filter is refused.
  struct Query {
    std::string path;
    int status;
    int records;
  };
  const Query queries[] = {
      {"/api/v1/results", 200, 4},
      {"/api/v1/results?verdict=FAIL", 200, 1},
      {"/api/v1/results?verdict=PASS&limit=2", 200, 2},
      {"/api/v1/results?device=" + std::to_string(FaultStation::kFirstId + 2), 200, 1},
      {"/api/v1/results?since=2000-01-01&until=2001-01-01", 200, 0},
      {"/api/v1/results?verdict=MAYBE", 400, -1},
      {"/api/v1/results?limit=0", 400, -1},
      {"/api/v1/results?colour=red", 400, -1},
  };
  std::uint64_t bytes = 0;
  for (const Query& q : queries) {
    SCOPED_TRACE(q.path);
    const auto reply = client->Get(q.path);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, q.status) << reply->body;
    const Json body = Json::parse(reply->body);
    if (q.records < 0) {
      EXPECT_TRUE(body.contains("error"));
      continue;
    }
    EXPECT_EQ(static_cast<int>(body.size()), q.records);
    if (q.path == "/api/v1/results") {
      for (const Json& r : body) {
        bytes += r["bytes_sent"].get<std::uint64_t>();
      }
    }
  }

  // The metrics count the verdicts and the bytes, and name no device.
  const auto metrics = client->Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_NE(metrics->body.find("netkivo3_devices_total{verdict=\"PASS\"} 3\n"), std::string::npos);
  EXPECT_NE(metrics->body.find("netkivo3_devices_total{verdict=\"FAIL\"} 1\n"), std::string::npos);
  EXPECT_NE(metrics->body.find("netkivo3_bytes_written_total " + std::to_string(bytes) + "\n"),
            std::string::npos)
      << metrics->body;
  EXPECT_NE(metrics->body.find("netkivo3_device_duration_seconds_count 4\n"), std::string::npos);
  EXPECT_EQ(metrics->body.find("device_id"), std::string::npos);
  EXPECT_EQ(metrics->body.find("serial"), std::string::npos);
  EXPECT_EQ(metrics->body.find("127.0.0."), std::string::npos);

  // A stream that reconnects with Last-Event-ID gets what came after it.
  const std::uint64_t seq = Json::parse(client->Get("/api/v1/status")->body)["seq"];
  ASSERT_GT(seq, 5u);
  const Sse replay = ReadEvents(station.WebPort(), {{"Last-Event-ID", "5"}}, "/api/v1/events",
                                [&](const Sse& s) { return s.ids.size() >= seq - 5; });
  const Sse all = ReadEvents(station.WebPort(), {}, "/api/v1/events?after=0",
                             [&](const Sse& s) { return s.ids.size() >= seq; });
  ASSERT_EQ(replay.ids.size(), seq - 5);
  EXPECT_EQ(replay.ids.front(), 6u);
  EXPECT_EQ(replay.data, std::vector<std::string>(all.data.begin() + 5, all.data.end()));
  EXPECT_EQ(station.Stop(), 1);
}

// A raw request on a new connection; the status line of the answer ("" when none
// came before the view's time-out).
std::string RawStatusLine(int port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[512];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) answer.assign(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

// A client that opens a connection, sends half a request and never finishes it.
class SlowClient {
 public:
  explicit SlowClient(int port) : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string half = "GET /api/v1/status HTTP/1.1\r\nHost: station\r\nX-Wait: ";
      (void)!send(m_fd, half.data(), half.size(), MSG_NOSIGNAL);
    }
  }
  ~SlowClient() { close(m_fd); }
  SlowClient(const SlowClient&) = delete;
  SlowClient& operator=(const SlowClient&) = delete;

 private:
  int m_fd;
};

TEST(WebEndToEnd, BadAndSlowRequestsGetClearAnswersAndStallNothing) {
  FaultStation files;
  WebStation station(files);
  ASSERT_TRUE(station.Up()) << station.Cli().Out() << station.Cli().Err();
  const int port = station.WebPort();

  // Clients that never finish a request hold connections while the phones run.
  std::vector<std::unique_ptr<SlowClient>> slow;
  for (int i = 0; i < 3; ++i) slow.push_back(std::make_unique<SlowClient>(port));
  for (int i = 0; i < FaultStation::kPhones; ++i) station.Phone(i);

  struct Case {
    const char* what;
    std::string request;
    const char* status;
  };
  const Case cases[] = {
      {"unknown path", "GET /admin HTTP/1.1\r\nHost: s\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"wrong method", "POST /api/v1/status HTTP/1.1\r\nHost: s\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed"},
      {"wrong method", "DELETE /metrics HTTP/1.1\r\nHost: s\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed"},
      {"huge header",
       "GET /api/v1/status HTTP/1.1\r\nHost: s\r\nX-Big: " + std::string(64 * 1024, 'a') + "\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"huge path", "GET /" + std::string(16 * 1024, 'a') + " HTTP/1.1\r\nHost: s\r\n\r\n",
       "HTTP/1.1 414 URI Too Long"},
      {"not HTTP", "HELLO STATION\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"bad sequence number", "GET /api/v1/events HTTP/1.1\r\nHost: s\r\nLast-Event-ID: x\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RawStatusLine(port, c.request), c.status) << c.what;
  }

  // Event streams are bounded; the one too many is told to come back later. The
  // streams end when the station stops, or when the test leaves early.
  std::vector<std::jthread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([port](std::stop_token stop) {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(5, 0);
      c.Get("/api/v1/events", [&](const char*, std::size_t) { return !stop.stop_requested(); });
    });
  }
  // A stream counts once its request is read: until then the extra one may get in.
  const auto until = std::chrono::steady_clock::now() + kRunLimit;
  std::string status;
  while (std::chrono::steady_clock::now() < until) {
    status = RawStatusLine(port, "GET /api/v1/events HTTP/1.1\r\nHost: s\r\n\r\n");
    if (status == "HTTP/1.1 503 Service Unavailable") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(status, "HTTP/1.1 503 Service Unavailable");

  // The status still answers, and every phone was flashed.
  const Json after = station.StatusWhen([](const Json& s) { return AllDone(s, 8); });
  ASSERT_FALSE(after.is_null()) << station.Cli().Out() << station.Cli().Err();
  EXPECT_EQ(after["counts"]["passed"], 8);
  for (int i = 0; i < FaultStation::kPhones; ++i) EXPECT_TRUE(files.StoredAll(i)) << i;
  slow.clear();
  EXPECT_EQ(station.Stop(), 0);
  for (std::jthread& t : readers) t.join();
}

TEST(WebEndToEnd, ThePageInHeadlessChromiumFollowsTheRunToEveryCardPass) {
  FaultStation files;
  WebStation station(files);
  ASSERT_TRUE(station.Up()) << station.Cli().Out() << station.Cli().Err();
  const std::string url = "http://127.0.0.1:" + std::to_string(station.WebPort()) + "/";
  ChildProcess page({"/usr/bin/python3", CHECK_PAGE, url, "8", "PASS",
                     std::string(SCREENSHOT_DIR) + "/web-view.png", files.File("chromium")});
  // The page is loaded before the first phone: the cards follow the event stream.
  ASSERT_TRUE(page.WaitForOutput("loaded", kStartMs)) << page.Out() << page.Err();
  for (int i = 0; i < FaultStation::kPhones; ++i) station.Phone(i);
  EXPECT_EQ(page.Wait(200000), 0) << page.Out() << page.Err();
  EXPECT_NE(page.Out().find("yield: yield 100.0 %"), std::string::npos) << page.Out();
  EXPECT_EQ(station.Stop(), 0);
}

}  // namespace
}  // namespace kivo::test
