/*
 * Drives a CKivo3DlgImp only from the recording window's thread. Call passes a std::function by
 * address in a window message, so that message must be handled before Call returns. OnMessage then
 * does three things: it runs those functions, hands socket accept and close events to the manager,
 * and passes on device and run completions. Completion counters are stored under m_lock, so test
 * threads can read them through Completions. The constructor creates the manager through Call, and
 * the destructor resets it through Call before the phones are dropped.
 */
#include "connections/ManagerFixture.h"

#include "platform/Socket.h"
#include "session/WindowMessages.h"

namespace kivo::test {
namespace {

// Only marks Call's messages in OnMessage. It must differ from every UM_ value the manager posts,
// or that message's wParam would be run as a function.
constexpr unsigned kCallMessage = 7001;  // wParam: a std::function<void()>*

}  // namespace

DownloadSettings DeviceInfoRun() {
  DownloadSettings settings;
  settings.DeviceInfo = 1;
  return settings;
}

ManagerFixture::ManagerFixture(int slots, ReportFollowUp followUp)
    : m_followUp(std::move(followUp)),
      m_window([this](unsigned msg, const Report& r) { OnMessage(msg, r); }) {
  // Built inside Call so the manager is constructed on the thread that later receives its socket
  // events.
  Call([&] { m_manager = std::make_unique<CKivo3DlgImp>(m_window.Window(), slots); });
}

ManagerFixture::~ManagerFixture() {
  // With m_manager null afterwards, OnMessage drops any message that still arrives.
  Call([&] { m_manager.reset(); });
  m_phones.clear();
}

void ManagerFixture::Call(const std::function<void()>& fn) {
  m_window.Window()->Send(kCallMessage, reinterpret_cast<platform::WPARAM>(&fn), 0);
}

void ManagerFixture::OnMessage(unsigned msg, const Report& r) {
  // Checked before the null test on m_manager, because the constructor's own Call runs while
  // m_manager is still empty.
  if (msg == kCallMessage) {
    (*reinterpret_cast<const std::function<void()>*>(r.wParam))();
    return;
  }
  if (!m_manager) return;
  if (m_followUp && msg >= UM_DOWNLOAD_START && msg <= UM_SLOT_STATE && r.wParam != 0) {
    const auto* report = reinterpret_cast<const StatusReport*>(r.wParam);
    // A report with socket -1 is run-wide and gets SlotCount(), a number past every slot index;
    // for example 8 with eight slots.
    m_followUp(msg, *report, report->socket == -1 ? m_manager->SlotCount()
                                                  : m_manager->SlotOfSocket(report->socket));
  }
  if (msg == UM_SOCKET_EVENT) {
    const int socket = static_cast<int>(r.wParam);
    // The low 16 bits of lParam carry the event kind; any other kind is ignored.
    if ((r.lParam & 0xFFFF) == platform::SocketNotifier::kAcceptEvent) {
      m_manager->OnAccept(socket, r.lParam);
    } else if ((r.lParam & 0xFFFF) == platform::SocketNotifier::kCloseEvent) {
      m_manager->OnClose(socket, r.lParam);
    }
  } else if (msg == UM_LINE_DEVICE_ENDED) {
    int counters[2] = {0, 0};
    // A late or repeated message reaps nothing and counts nothing.
    (void)m_manager->OnLineDeviceEnded(static_cast<int>(r.wParam), counters, 2);
    std::lock_guard<std::mutex> lock(m_lock);
    // Pushed even when nothing was reaped, so a repeated message adds a {0, 0} entry.
    m_completions.push_back({counters[0], counters[1]});
  } else if (msg == UM_DOWNLOAD_PASS && r.socket == -1) {
    int counters[2] = {0, 0};
    m_manager->OnAllThreadsCompleted(counters, 2);
    std::lock_guard<std::mutex> lock(m_lock);
    m_completions.push_back({counters[0], counters[1]});
  }
}

int ManagerFixture::Listen() {
  int result = -1;
  Call([&] {
    result = m_manager->Listen(0);
    m_port = m_manager->ListeningPort();
  });
  return result == 0 ? m_port : -1;
}

int ManagerFixture::Connect(const std::string& address) {
  int error = 0;
  return platform::ConnectTcp("127.0.0.1", static_cast<std::uint16_t>(m_port), address, &error);
}

ScriptedDevice& ManagerFixture::AddPhone(const std::string& address, const std::string& answer) {
  auto phone = std::make_unique<ScriptedDevice>(Connect(address));
  phone->SetHandshakeAnswer(answer);
  phone->Start();
  // The vector holds unique_ptrs, so the returned reference stays valid when later phones make it
  // grow.
  m_phones.push_back(std::move(phone));
  return *m_phones.back();
}

std::vector<Report> ManagerFixture::Of(unsigned msg) const {
  std::vector<Report> selected;
  for (const Report& r : m_window.Reports()) {
    if (r.msg == msg) selected.push_back(r);
  }
  return selected;
}

// Counts every report received so far, so n is a total and not a number of new arrivals.
bool ManagerFixture::WaitForCount(unsigned msg, std::size_t n, unsigned ms) {
  return m_window.WaitFor(
      [&](const std::vector<Report>& reports) {
        std::size_t count = 0;
        for (const Report& r : reports) count += r.msg == msg ? 1 : 0;
        return count >= n;
      },
      ms);
}

std::vector<std::array<int, 2>> ManagerFixture::Completions() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_completions;
}

}  // namespace kivo::test
