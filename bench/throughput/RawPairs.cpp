/*
 * Connects the pairs and forks one server process per connected pair. It then runs one client
 * thread per pair behind a barrier shared with the caller, which starts the clock. A shared atomic
 * flag stops every client after any failure, and the servers' exit codes decide whether the time
 * counts.
 */
#include "RawPairs.h"

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/Listener.h"
#include "platform/Socket.h"

namespace bench {
namespace {

// send may write fewer bytes than asked, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE.
bool SendAll(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    const ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

// sendfile advances position itself, so only len is counted down. With packet 4096 and i=3, the
// caller's offset 12288 sends bytes 12288 to 16383.
bool SendFileAll(int fd, int file, std::uint64_t offset, std::size_t len) {
  auto position = static_cast<off_t>(offset);
  while (len > 0) {
    const ssize_t n = sendfile(fd, file, &position, len);
    if (n <= 0) return false;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

// A return of 0 means the peer closed before len bytes arrived, which counts as failure.
bool ReceiveAll(int fd, char* data, std::size_t len) {
  while (len > 0) {
    const ssize_t n = recv(fd, data, len, 0);
    if (n <= 0) return false;
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

// Connected loopback sockets, client and server side; -1s on failure.
std::pair<int, int> ConnectPair(int listener, int port) {
  int error = 0;
  const int client = platform::ConnectTcp("127.0.0.1", static_cast<std::uint16_t>(port), "", &error);
  if (client < 0) return {-1, -1};
  // Accept is retried up to 1000 times, 1 ms apart, so a connection not yet acceptable gets about
  // a second before the client is closed.
  for (int tries = 0; tries < 1000; ++tries) {
    const int server = platform::AcceptTcp(listener, &error, nullptr);
    if (server >= 0) return {client, server};
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(client);
  return {-1, -1};
}

}  // namespace

double RunRawPairs(int pairs, std::uint32_t packet, std::uint64_t bytesPerPair,
                   unsigned staggerMs, int imageFd) {
  const platform::ListenResult listening = platform::OpenTcpListener(0);
  if (listening.fd < 0) return -1;
  const int port = platform::LocalPort(listening.fd);
  std::vector<std::pair<int, int>> sockets;
  // Failed pairs stay in the list as -1s and are counted as failures below.
  for (int i = 0; i < pairs; ++i) sockets.push_back(ConnectPair(listening.fd, port));
  close(listening.fd);
  // Integer division drops any remainder: 10000 bytes in 4096-byte packets make 2 packets.
  const std::uint64_t packets = bytesPerPair / packet;

  // The servers are processes of their own, as the phones are: the pairs then differ
  // from the flashing run only in what the station does per packet. No other thread
  // runs while they are forked; each child only reads, answers and exits.
  std::vector<pid_t> servers;
  std::vector<char> serverBuffer(packet);
  bool ok = true;
  for (const auto& [client, server] : sockets) {
    if (client < 0 || server < 0) {
      ok = false;
      continue;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      const char answer[8] = {};
      for (std::uint64_t i = 0; i < packets; ++i) {
        if (!ReceiveAll(server, serverBuffer.data(), packet) ||
            !SendAll(server, answer, sizeof answer)) {
          _exit(1);
        }
      }
      _exit(0);
    }
    if (pid < 0) ok = false;
    servers.push_back(pid);
    // The parent closes its copy of the server end, leaving it to the child.
    close(server);
  }

  if (imageFd >= 0) platform::IgnorePipeSignal();  // a server that died fails sendfile with EPIPE
  std::atomic<bool> clientsOk{ok};
  // The barrier has pairs + 1 parties: every client thread plus the caller, which reads t0 once
  // all have arrived.
  std::barrier start(pairs + 1);
  std::vector<std::thread> clients;
  for (std::size_t index = 0; index < sockets.size(); ++index) {
    clients.emplace_back([&, index, client = sockets[index].first] {
      std::vector<char> data(packet, 'x');
      char answer[8];
      start.arrive_and_wait();
      // Pair 3 with staggerMs 50 starts 150 ms after the barrier, inside the timed span.
      std::this_thread::sleep_for(std::chrono::milliseconds(staggerMs * index));
      for (std::uint64_t i = 0; i < packets && clientsOk; ++i) {
        const bool sent = imageFd < 0 ? SendAll(client, data.data(), packet)
                                      : SendFileAll(client, imageFd, i * packet, packet);
        if (!sent || !ReceiveAll(client, answer, sizeof answer)) {
          clientsOk = false;
        }
      }
      shutdown(client, SHUT_RDWR);  // ends a server that still waits
    });
  }
  start.arrive_and_wait();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto& t : clients) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (pid_t pid : servers) {
    int status = 0;
    // A server whose fork failed has pid -1 and is skipped. Every other server must exit with
    // status 0.
    if (pid > 0 && (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
      clientsOk = false;
    }
  }
  for (const auto& [client, server] : sockets) platform::ShutdownAndClose(client);
  return clientsOk ? seconds : -1;
}

}  // namespace bench
