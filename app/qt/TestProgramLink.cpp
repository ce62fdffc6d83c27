#include "app/qt/TestProgramLink.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace kivo::gui {
namespace {

bool ParseInteger(const std::string& text, long long* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size()) return false;
  *value = parsed;
  return true;
}

// Writes all of data without blocking; false when the client cannot take it now.
bool WriteAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

TestProgramLink::TestProgramLink(platform::Window* window, unsigned message, QObject* parent)
    : QObject(parent), m_window(window), m_message(message) {}

TestProgramLink::~TestProgramLink() {
  while (!m_clients.empty()) Drop(m_clients.back()->fd);
  m_listenNotifier.reset();
  if (m_listenFd >= 0) {
    close(m_listenFd);
    unlink(m_path.c_str());
  }
}

bool TestProgramLink::Listen(const std::string& path) {
  sockaddr_un address{};
  if (m_listenFd >= 0 || path.size() >= sizeof(address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) unlink(path.c_str());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return false;
  }
  m_listenFd = fd;
  m_path = path;
  m_listenNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(m_listenNotifier.get(), &QSocketNotifier::activated, this,
          &TestProgramLink::OnAcceptable);
  return true;
}

void TestProgramLink::OnAcceptable() {
  for (;;) {
    const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // nothing more pending, or a failure the next notification retries
    }
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(client->notifier, &QSocketNotifier::activated, this,
            [this, fd] { OnReadable(fd); });
    m_clients.push_back(std::move(client));
  }
}

void TestProgramLink::OnReadable(int fd) {
  auto it = std::find_if(m_clients.begin(), m_clients.end(),
                         [fd](const auto& c) { return c->fd == fd; });
  if (it == m_clients.end()) return;
  Client& client = **it;
  char buffer[512];
  ssize_t n;
  do {
    n = read(fd, buffer, sizeof(buffer));
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    Drop(fd);
    return;
  }
  client.pending.append(buffer, static_cast<std::size_t>(n));
  std::size_t start = 0;
  for (std::size_t end; (end = client.pending.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = client.pending.substr(start, end - start);
    if (line.size() > kMaxLineBytes) {
      Drop(fd);
      return;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    long long wParam = 0;
    long long lParam = 0;
    if (ParseLine(line, &wParam, &lParam)) {
      m_window->Post(m_message, static_cast<platform::WPARAM>(wParam),
                     static_cast<platform::LPARAM>(lParam));
    }
  }
  client.pending.erase(0, start);
  if (client.pending.size() > kMaxLineBytes) Drop(fd);
}

void TestProgramLink::Broadcast(long long wParam, long long lParam) {
  const std::string line = std::string(kName) + ' ' + std::to_string(wParam) + ' ' +
                           std::to_string(lParam) + '\n';
  std::vector<int> stuck;
  for (const auto& client : m_clients) {
    if (!WriteAll(client->fd, line)) stuck.push_back(client->fd);
  }
  for (int fd : stuck) Drop(fd);
}

bool TestProgramLink::ParseLine(const std::string& line, long long* wParam, long long* lParam) {
  std::istringstream in(line);
  std::string name, first, second, extra;
  if (!(in >> name >> first >> second) || (in >> extra)) return false;
  return name == kName && ParseInteger(first, wParam) && ParseInteger(second, lParam);
}

void TestProgramLink::Drop(int fd) {
  auto it = std::find_if(m_clients.begin(), m_clients.end(),
                         [fd](const auto& c) { return c->fd == fd; });
  if (it == m_clients.end()) return;
  // Drop may run inside the notifier's own signal: delete it from the event loop.
  (*it)->notifier->setEnabled(false);
  (*it)->notifier->deleteLater();
  close(fd);
  m_clients.erase(it);
}

}  // namespace kivo::gui
