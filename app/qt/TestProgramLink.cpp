/*
 * Serves the test program's socket. Listen opens the listener and watches it with a notifier.
 * OnAcceptable turns each pending connection into a Client with its own read notifier, and
 * OnReadable cuts that client's bytes into lines and posts each well-formed one to the window.
 * Broadcast writes one line to all clients and drops each one whose send fails. Drop is the only
 * way a client leaves: it disables its notifier, defers the notifier's deletion, closes the
 * descriptor and erases the record, and clients are always looked up by descriptor, so a late
 * notification for a dropped fd finds nothing and returns.
 */
#include "app/qt/TestProgramLink.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <string_view>

namespace kivo::gui {
namespace {

// A whole decimal number as strtoll reads one: leading white space and a sign are
// allowed, nothing may follow, and a value out of range is refused.
bool ParseInteger(const std::string& text, long long* value) {
  // Leading white space is skipped by hand because std::from_chars accepts none; for example "
  // -42" reads as -42.
  std::string_view rest = text;
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) {
    rest.remove_prefix(1);
  }
  // from_chars takes no plus sign, so one is skipped here; a minus right after it must then be
  // refused, or "+-5" would read as -5.
  if (!rest.empty() && rest.front() == '+') {
    rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '-') return false;
  }
  long long parsed = 0;
  const char* end = rest.data() + rest.size();
  const auto [stop, error] = std::from_chars(rest.data(), end, parsed);
  // An empty rest or a bare sign gives invalid_argument, a value beyond long long gives
  // result_out_of_range, and trailing text such as "12x" or "12 " leaves stop short of end; all of
  // these are refused, and value is left untouched.
  if (error != std::errc() || stop != end) return false;
  *value = parsed;
  return true;
}

}  // namespace

TestProgramLink::TestProgramLink(platform::Window* window, unsigned message, QObject* parent)
    : QObject(parent), m_window(window), m_message(message) {}

// Each Drop erases the client it closes, so the loop ends once every client is closed; taking them
// from the back means no erase has to shift the vector.
TestProgramLink::~TestProgramLink() {
  while (!m_clients.empty()) Drop(m_clients.back()->fd);
  m_listenNotifier.reset();
}

// m_path and the notifier are set only after the listener opened, so a failed Listen leaves the
// link as it was.
bool TestProgramLink::Listen(const std::string& path) {
  if (m_listener.Listen(path) != 0) return false;
  m_path = path;
  m_listenNotifier =
      std::make_unique<QSocketNotifier>(m_listener.Descriptor(), QSocketNotifier::Read);
  connect(m_listenNotifier.get(), &QSocketNotifier::activated, this,
          &TestProgramLink::OnAcceptable);
  return true;
}

// Accepts in a loop because one notification can stand for several waiting connections. The lambda
// captures the fd, not the Client, so OnReadable has to find the client again and does nothing
// once that client has been dropped.
void TestProgramLink::OnAcceptable() {
  for (;;) {
    const int fd = m_listener.Accept();
    if (fd < 0) return;  // nothing more pending, or a failure the next notification retries
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(client->notifier, &QSocketNotifier::activated, this,
            [this, fd] { OnReadable(fd); });
    m_clients.push_back(std::move(client));
  }
}

// Only whole lines are handled: with pending "RezuzIdiDEV 3" and a read of " 1\nRe", the line
// "RezuzIdiDEV 3 1" is posted and "Re" stays pending for the next read.
void TestProgramLink::OnReadable(int fd) {
  auto it = std::find_if(m_clients.begin(), m_clients.end(),
                         [fd](const auto& c) { return c->fd == fd; });
  if (it == m_clients.end()) return;
  Client& client = **it;
  char buffer[512];
  const platform::LocalReadResult got = platform::ReadLocal(fd, buffer, sizeof(buffer));
  if (got.status == platform::LocalReadStatus::kNothingNow) return;
  if (got.status == platform::LocalReadStatus::kClosed) {
    Drop(fd);
    return;
  }
  client.pending.append(buffer, got.count);
  std::size_t start = 0;
  for (std::size_t end; (end = client.pending.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = client.pending.substr(start, end - start);
    // The length is checked before the '\r' is removed, so it counts. Drop erases the Client, so
    // client must not be touched after it and the method returns at once.
    if (line.size() > kMaxLineBytes) {
      Drop(fd);
      return;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    long long wParam = 0;
    long long lParam = 0;
    // A line that does not parse is skipped without notice; the two numbers are cast to the
    // platform's message parameter types.
    if (ParseLine(line, &wParam, &lParam)) {
      m_window->Post(m_message, static_cast<platform::WPARAM>(wParam),
                     static_cast<platform::LPARAM>(lParam));
    }
  }
  // Only the handled lines are removed. What stays is one unfinished line, and if it is already
  // longer than kMaxLineBytes the client is dropped instead of letting the buffer grow.
  client.pending.erase(0, start);
  if (client.pending.size() > kMaxLineBytes) Drop(fd);
}

// Failed clients are collected first and dropped after the loop, because Drop erases from
// m_clients and would break the iteration. Example: Broadcast(5, -1) sends kName followed by " 5
// -1\n".
void TestProgramLink::Broadcast(long long wParam, long long lParam) {
  const std::string line = std::string(kName) + ' ' + std::to_string(wParam) + ' ' +
                           std::to_string(lParam) + '\n';
  std::vector<int> stuck;
  for (const auto& client : m_clients) {
    if (!platform::SendAllLocal(client->fd, line.data(), line.size())) {
      stuck.push_back(client->fd);
    }
  }
  for (int fd : stuck) Drop(fd);
}

// Fields are split on white space, and exactly three are required, so "RezuzIdiDEV 1" and
// "RezuzIdiDEV 1 2 3" both fail. The name must equal kName exactly, case included.
bool TestProgramLink::ParseLine(const std::string& line, long long* wParam, long long* lParam) {
  std::istringstream in(line);
  std::string name, first, second, extra;
  if (!(in >> name >> first >> second) || (in >> extra)) return false;
  return name == kName && ParseInteger(first, wParam) && ParseInteger(second, lParam);
}

// An unknown fd is ignored, so a second Drop for the same client does nothing.
void TestProgramLink::Drop(int fd) {
  auto it = std::find_if(m_clients.begin(), m_clients.end(),
                         [fd](const auto& c) { return c->fd == fd; });
  if (it == m_clients.end()) return;
  // Drop may run inside the notifier's own signal: delete it from the event loop.
  (*it)->notifier->setEnabled(false);
  (*it)->notifier->deleteLater();
  // The descriptor is closed only after its notifier is disabled, so the notifier is no longer
  // watching it when it is closed.
  platform::CloseLocal(fd);
  m_clients.erase(it);
}

}  // namespace kivo::gui
