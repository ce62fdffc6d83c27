// Feeds arbitrary text to what the web view reads from outside: every line
// "name=value" as a filter of /api/v1/results, the whole text as a Last-Event-ID and
// as a --http address, and, when it is JSON, as an event for the station snapshot.
// Whatever the text, a value is refused with a reason or taken, and the status and
// metrics can be made from what was taken.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "records/RecordFilterOption.h"
#include "web/StationSnapshot.h"
#include "web/WebFeed.h"
#include "web/WebServer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream lines(text);
  kivo::records::RecordFilter filter;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string error;
    if (!kivo::records::ApplyFilterOption(line.substr(0, eq), line.substr(eq + 1), &filter,
                                          &error) &&
        error.empty()) {
      std::abort();
    }
  }
  if (filter.limit && *filter.limit < 1) std::abort();

  std::uint64_t seq = 0;
  if (kivo::web::ParseEventId(text, &seq) && std::to_string(seq).size() > text.size()) std::abort();
  std::string host;
  int port = -1;
  std::string error;
  if (kivo::web::ParseListen(text, &host, &port, &error)) {
    if (port < 0 || port > 65535 || host.empty()) std::abort();
  } else if (error.empty()) {
    std::abort();
  }

  const nlohmann::ordered_json event = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!event.is_discarded() && event.is_object()) {
    kivo::web::StationSnapshot snapshot("line", "1.0");
    snapshot.Apply(event, 0);
    snapshot.Apply(event, 1000);
    (void)snapshot.Status(1, 2000).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    (void)snapshot.Metrics(0);
  }
  return 0;
}
