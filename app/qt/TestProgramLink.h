// The link with an external test program: a local stream socket (platform/) named
// "RezuzIdiDEV" in the runtime folder (mode 0600). Every connected client hears each
// broadcast as a text line "RezuzIdiDEV <wParam> <lParam>"; a client's line of the
// same form is posted to the window as a message. A line of any other form is
// ignored; a client that sends a line longer than 64 bytes, or stops reading its
// broadcasts, is disconnected. GUI thread only.
#pragma once

#include <QObject>

#include <memory>
#include <string>
#include <vector>

#include "platform/LocalSocket.h"
#include "platform/Window.h"

class QSocketNotifier;

namespace kivo::gui {

class TestProgramLink : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kName = "RezuzIdiDEV";
  static constexpr std::size_t kMaxLineBytes = 64;

  // Lines from clients are posted to window as message.
  TestProgramLink(platform::Window* window, unsigned message, QObject* parent = nullptr);
  ~TestProgramLink() override;  // disconnects every client and removes the socket file

  // Opens the socket at path, replacing a stale socket file left there (the caller
  // holds the single-instance lock). False when it cannot listen.
  bool Listen(const std::string& path);
  const std::string& Path() const { return m_path; }

  // Writes "RezuzIdiDEV <wParam> <lParam>\n" to every connected client.
  void Broadcast(long long wParam, long long lParam);
  int ClientCount() const { return static_cast<int>(m_clients.size()); }

  // Parses one line (without its line end): true with the two numbers when it has
  // the form "RezuzIdiDEV <integer> <integer>".
  static bool ParseLine(const std::string& line, long long* wParam, long long* lParam);

 private:
  struct Client {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;  // child of the link; deleted later
    std::string pending;  // bytes after the last complete line
  };

  void OnAcceptable();
  void OnReadable(int fd);
  void Drop(int fd);

  platform::Window* m_window;
  unsigned m_message;
  platform::LocalListener m_listener;  // closed and its file removed after the clients
  std::unique_ptr<QSocketNotifier> m_listenNotifier;
  std::vector<std::unique_ptr<Client>> m_clients;
  std::string m_path;
};

}  // namespace kivo::gui
