/*
 * Builds main windows for tests inside a temporary folder, and supplies helpers for sockets, tar
 * packages and drag and drop. BoxRecorder replaces the platform message-box sink with one that
 * stores (text, caption) pairs under a mutex, and it clears the sink when it is destroyed.
 * WindowFixture writes the ini file, points XDG_STATE_HOME into the folder, fills in the options
 * the caller left unset, then builds and initializes the window. The window is released before the
 * temporary folder goes away. The socket helpers return raw descriptors that the caller must
 * close. ReadLines polls without blocking while the event loop runs.
 */
#include "WindowFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QProcess>

#include <algorithm>
#include <cstring>
#include <QTest>

#include "app/qt/LogView.h"
#include "connections/CKivo3DlgImp.h"
#include "platform/Alerts.h"

namespace kivo::test {

BoxRecorder::BoxRecorder() {
  // The sink can be called from several threads, so each append takes the lock. The lambda
  // captures this, which is why the destructor has to reset the sink.
  platform::SetMessageBoxSink([this](const std::string& text, const std::string& caption) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_boxes.emplace_back(text, caption);
  });
}

// Clearing the sink keeps boxes shown later from reaching a recorder that no longer exists.
BoxRecorder::~BoxRecorder() { platform::SetMessageBoxSink({}); }

std::vector<std::pair<std::string, std::string>> BoxRecorder::Boxes() const {
  std::lock_guard<std::mutex> lock(m_lock);
  // Returns a copy taken under the lock, so a caller can walk through it while other threads go on
  // recording.
  return m_boxes;
}

std::vector<std::string> BoxRecorder::Texts() const {
  std::vector<std::string> texts;
  // Keeps the order of Boxes and drops the captions.
  for (const auto& box : Boxes()) texts.push_back(box.first);
  return texts;
}

WindowFixture::WindowFixture(const QString& iniText, gui::CKivo3Dlg::Options options) {
  m_runtime = m_dir.filePath("run").toStdString();
  QDir().mkpath(QString::fromStdString(m_runtime));
  const QString iniPath = m_dir.filePath("NetKivo3.ini");
  // A null iniText writes no file, but its path is still passed to the window, so the window finds
  // no ini there.
  if (!iniText.isNull()) {
    QFile ini(iniPath);
    if (ini.open(QIODevice::WriteOnly)) ini.write(iniText.toUtf8());
  }
  options.iniPath = iniPath.toStdString();
  // Device records go to the default file, which belongs to this test alone.
  qputenv("XDG_STATE_HOME", m_dir.filePath("state").toUtf8());
  // Options set by the caller are kept. Only an empty runtime folder and a missing chooser are
  // replaced with the fixture's own.
  if (options.runtimeFolder.empty()) options.runtimeFolder = m_runtime;
  if (!options.chooser) {
    // Records every row it is asked about, then answers with the oldest queued path. An empty
    // queue gives an empty string.
    options.chooser = [this](int row, const QString&) {
      m_rows.push_back(row);
      if (m_choices.empty()) return QString();
      QString path = m_choices.front();
      m_choices.pop_front();
      return path;
    };
  }
  m_window = std::make_unique<gui::CKivo3Dlg>(std::move(options));
  m_window->Initialize();
}

WindowFixture::~WindowFixture() {
  // Destroyed first: a run still going ends before the folder it reads goes away.
  m_window.reset();
}

QStringList WindowFixture::LogLines() const {
  return W().log->Text().split('\n', Qt::SkipEmptyParts);
}

int WindowFixture::ListeningPort() const {
  // Returns -1 when the window has no manager.
  return m_window->Manager() ? m_window->Manager()->ListeningPort() : -1;
}

QString IniWith(const QString& optionLines, const QString& extraSections) {
  // The option lines follow the fixed ones, and the extra sections follow a newline;
  // IniWith("A=1") gives "[Option]\nTitle=Test Station\nTcpPort=0\nA=1\n".
  return "[Option]\nTitle=Test Station\nTcpPort=0\n" + optionLines + "\n" + extraSections;
}

QByteArray TarOf(const QString& folder, const QString& imageName, const QByteArray& image) {
  // The scratch folder sits under folder and is removed with its contents when the function
  // returns, after the package bytes have been read.
  QTemporaryDir scratch(QDir(folder).filePath("tar-XXXXXX"));
  QFile file(scratch.filePath(imageName));
  if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size()) return {};
  file.close();
  const QString tar = scratch.filePath("package.tar");
  // A nonzero result, whether tar failed or could not be started, makes the function return empty
  // bytes.
  if (QProcess::execute("tar", {"-C", scratch.path(), "-cf", tar, imageName}) != 0) return {};
  QFile package(tar);
  return package.open(QIODevice::ReadOnly) ? package.readAll() : QByteArray();
}

bool WriteBootPackage(const QString& folder, const QString& name, int imageBytes) {
  QByteArray image(imageBytes, 'i');
  // Byte i is i*7 truncated to a char, so the image is a pattern rather than one repeated value;
  // index 37 gives 259, which is stored as 3.
  for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
  const QByteArray package = TarOf(folder, "boot.img", image);
  QFile file(QDir(folder).filePath(name));
  return !package.isEmpty() && file.open(QIODevice::WriteOnly) &&
         file.write(package) == package.size();
}

void DropFiles(QWidget* window, const QStringList& paths) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  data.setUrls(urls);
  // The enter event goes before the drop, as it would in a real drag. Both events share the same
  // mime data, which lives only for this call.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
}

int ConnectFrom(int lastOctet, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // Binding to 127.0.0.lastOctet before connecting makes the station see that source address; 5
  // gives 127.0.0.5. Only values from 0 to 255 stay within the last byte.
  local.sin_addr.s_addr = htonl((127u << 24) | static_cast<unsigned>(lastOctet));
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<std::uint16_t>(port));
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int ConnectToLink(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path longer than sun_path minus one is cut, which keeps the terminating zero.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string ReadLines(int fd, int count) {
  std::string got;
  char buffer[256];
  // At most 200 polls of 5 ms each, about a second. The loop stops early once count line ends have
  // arrived or the peer closes, which makes recv return 0.
  for (int i = 0; i < 200 && std::count(got.begin(), got.end(), '\n') < count; ++i) {
    QTest::qWait(5);
    // MSG_DONTWAIT keeps recv from blocking, so qWait can serve the GUI loop. A negative result,
    // such as no data yet, just moves on to the next poll.
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  return got;
}

// Finds the descriptor whose peer is the client's local address and port and whose local port is
// the client's peer port, which makes it the other end of the same connection.
int StationSideOf(int clientFd) {
  sockaddr_in mine{};
  sockaddr_in peer{};
  socklen_t len = sizeof mine;
  if (getsockname(clientFd, reinterpret_cast<sockaddr*>(&mine), &len) != 0) return -1;
  len = sizeof peer;
  if (getpeername(clientFd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return -1;
  // Scans descriptor numbers 0 to 4095. Descriptors that are closed, not connected, or not IPv4
  // are skipped.
  for (int fd = 0; fd < 4096; ++fd) {
    if (fd == clientFd) continue;
    sockaddr_in a{};
    sockaddr_in b{};
    socklen_t la = sizeof a;
    socklen_t lb = sizeof b;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &la) != 0 || a.sin_family != AF_INET ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&b), &lb) != 0) {
      continue;
    }
    if (a.sin_addr.s_addr == mine.sin_addr.s_addr && a.sin_port == mine.sin_port &&
        b.sin_port == peer.sin_port) {
      return fd;
    }
  }
  return -1;
}

}  // namespace kivo::test
