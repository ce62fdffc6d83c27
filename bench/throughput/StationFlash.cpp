#include "StationFlash.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "PhoneProcess.h"
#include "platform/Listener.h"
#include "platform/MessageLoop.h"
#include "platform/Socket.h"
#include "session/DownloadSession.h"
#include "session/SocketDevice.h"
#include "session/StatusReport.h"
#include "session/WindowMessages.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Accepts count connections within a few seconds; fewer on failure.
std::vector<int> AcceptPhones(int listener, int count) {
  std::vector<int> sockets;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (static_cast<int>(sockets.size()) < count && Clock::now() < deadline) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    int error = 0;
    const int fd = platform::AcceptTcp(listener, &error, nullptr);
    if (fd >= 0) sockets.push_back(fd);
  }
  return sockets;
}

// What the window keeps, as the front ends keep it: bytes sent per slot, stored by
// the progress handler on each worker without a lock shared by the slots, and the
// first failure text under a lock (failures are rare).
struct WindowState {
  explicit WindowState(std::size_t slots) : progress(slots) {}
  std::vector<std::atomic<std::uint64_t>> progress;  // indexed by slot
  std::mutex lock;
  std::string failure;  // guarded by lock
};

}  // namespace

FlashResult FlashPhones(const std::string& phoneProgram, int phones, std::uint32_t packet,
                        const std::string& image, bool withWindow) {
  FlashResult result;
  const platform::ListenResult listening = platform::OpenTcpListener(0);
  if (listening.fd < 0) {
    result.error = "cannot listen";
    return result;
  }
  const std::string port = std::to_string(platform::LocalPort(listening.fd));
  const std::string partition =
      "IMAGE:" + std::filesystem::path(image).filename().string() + ":1";
  std::vector<std::unique_ptr<PhoneProcess>> processes;
  for (int i = 0; i < phones; ++i) {
    processes.push_back(std::make_unique<PhoneProcess>(
        phoneProgram,
        std::vector<std::string>{"--port", port, "--source", "127.0.0." + std::to_string(30 + i),
                                 "--discard", "--partition", partition, "--summary", "/dev/null",
                                 "--timeout", "120000"}));
  }
  const std::vector<int> sockets = AcceptPhones(listening.fd, phones);
  close(listening.fd);

  WindowState state(static_cast<std::size_t>(phones));
  platform::MessageLoop window([&](unsigned msg, platform::WPARAM w, platform::LPARAM l) {
    const auto* report = reinterpret_cast<const kivo::StatusReport*>(w);
    if (msg == kivo::UM_DOWNLOAD_PROGRESS && report) {
      const int slot = kivo::SlotOfProgressParam(l);
      if (slot >= 0 && static_cast<std::size_t>(slot) < state.progress.size()) {
        state.progress[static_cast<std::size_t>(slot)].store(
            static_cast<std::uint32_t>(report->value1) |
                (std::uint64_t{static_cast<std::uint32_t>(report->value2)} << 32),
            std::memory_order_relaxed);
      }
    } else if (msg == kivo::UM_DOWNLOAD_FAIL && report) {
      std::lock_guard<std::mutex> lock(state.lock);
      if (state.failure.empty()) state.failure = report->text;
    }
    return platform::LRESULT{0};
  });
  // Reports are handled as both front ends handle them: progress on each worker
  // without the window lock, log lines and download starts on the worker under the
  // window lock, the rest by the thread that serves the window.
  window.HandleInPlaceUnlocked(kivo::UM_DOWNLOAD_PROGRESS);
  window.HandleInPlace(kivo::UM_LOG);
  window.HandleInPlace(kivo::UM_DOWNLOAD_START);

  kivo::DownloadSettings settings;
  settings.RoleSelected[kivo::ROLE_BL] = 1;
  settings.RolePath[kivo::ROLE_BL] = image;
  std::vector<std::unique_ptr<kivo::DownloadSession>> sessions;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    sessions.push_back(std::make_unique<kivo::DownloadSession>(withWindow ? &window : nullptr,
                                                               sockets[i], packet,
                                                               static_cast<int>(i)));
    sessions.back()->ApplySettings(settings);
  }

  const std::size_t n = sessions.size();
  std::vector<Clock::time_point> starts(n), ends(n);
  std::vector<char> passed(n, 0);
  std::atomic<std::size_t> finished{0};
  std::barrier together(static_cast<std::ptrdiff_t>(n));
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < n; ++i) {
    workers.emplace_back([&, i] {
      kivo::SocketDevice device;
      bool ok = device.Attach(sockets[i]);
      kivo::DownloadSession& s = *sessions[i];
      s.AttachDevice(&device);
      ok = ok && s.FileAnalysis() && s.SetupConnection() && s.Initialzation() && s.GetPIT();
      together.arrive_and_wait();
      starts[i] = Clock::now();
      ok = ok && s.Download();
      ends[i] = Clock::now();
      ok = ok && s.EndConnection();
      device.Close();
      passed[i] = ok;
      ++finished;
    });
  }
  // Each worker's verdict is in passed; the loop only serves their reports.
  (void)window.RunUntil([&] { return finished == n; }, 600000);
  for (auto& w : workers) w.join();
  sessions.clear();

  bool phonesOk = true;
  for (auto& p : processes) phonesOk = p->Wait() == 0 && phonesOk;
  // Every device's last progress report must show the whole image sent.
  const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(image));
  bool allSent = true;
  if (withWindow) {
    for (const auto& sent : state.progress) allSent = allSent && sent.load() == size;
  }
  result.ok = n == static_cast<std::size_t>(phones) && phonesOk && allSent &&
              std::all_of(passed.begin(), passed.end(), [](char c) { return c != 0; });
  if (!result.ok) {
    std::lock_guard<std::mutex> lock(state.lock);
    result.error = n != static_cast<std::size_t>(phones) ? "not every phone connected"
                   : !state.failure.empty()               ? state.failure
                                                          : "a phone reported a broken run";
    return result;
  }
  result.seconds =
      std::chrono::duration<double>(*std::max_element(ends.begin(), ends.end()) -
                                    *std::min_element(starts.begin(), starts.end()))
          .count();
  return result;
}

}  // namespace bench
