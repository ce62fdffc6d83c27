// A session on the test thread, wired to a recording window and an in-test phone
// over loopback, with the protocol opened (handshake and initialisation) so that
// the packet size is in force and single transfer routines can be driven.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "firmware/ImageEntry.h"
#include "firmware_transfer/TransferPhone.h"
#include "platform/File.h"
#include "session/DownloadSession.h"
#include "session/SocketDevice.h"
#include "session/WindowMessages.h"
#include "support/LoopbackPair.h"
#include "support/RecordingWindow.h"

namespace kivo::test {

struct TransferFixture {
  // onReport, when given, also sees every report as it is handled (see RecordingWindow).
  explicit TransferFixture(unsigned packetSize = 16384,
                           std::function<void(unsigned, const Report&)> onReport = {})
      : window(std::move(onReport)), pair("127.0.0.23"), phone(pair.Device()) {
    const int host = pair.ReleaseHost();
    session = std::make_unique<DownloadSession>(window.Window(), host, packetSize, 0);
    EXPECT_TRUE(transport.Attach(host));
    session->AttachDevice(&transport);
  }
  ~TransferFixture() { Finish(); }

  // Applies the settings, starts the phone and opens the protocol; the reports so
  // far are dropped.
  bool Begin(const DownloadSettings& settings = {}) {
    session->ApplySettings(settings);
    window.WaitFor([](const std::vector<Report>& r) { return !r.empty(); }, 5000);
    phone.Start();
    const bool ok = session->SetupConnection() && session->Initialzation();
    window.Clear();
    return ok;
  }
  // Begin, then the file analysis of the settings' files; the reports so far are
  // dropped.
  bool BeginListed(const DownloadSettings& settings) {
    const bool ok = Begin(settings) && session->FileAnalysis();
    window.Clear();
    return ok;
  }
  // The file at path as the source of the routine under test, read from its start;
  // the fixture keeps it open. An unreadable path fails the test.
  DownloadSession::Source& SourceOf(const std::string& path) {
    source.reset();  // its view may map the file that closes next
    EXPECT_TRUE(file.OpenRead(path)) << path;
    source.emplace(file, std::uint64_t{0});
    return *source;
  }
  // Hangs up from the station's side and waits for the phone to end; its records
  // are final afterwards.
  void Finish() {
    transport.Close();
    phone.Join();
  }

  RecordingWindow window;
  LoopbackPair pair;
  TransferPhone phone;
  SocketDevice transport;
  std::unique_ptr<DownloadSession> session;
  platform::File file;
  std::optional<DownloadSession::Source> source;
};

constexpr std::uint64_t kMiB = 1 << 20;
inline const std::string kWriteFailed = "Complete(Write) operation failed.";
inline const std::string kNotSupported = "Fail : Not supported files";
inline const std::string kNoPit = "There is no PIT partition.";

// Report lines as RecordingWindow::Lines gives them.
inline std::string Fail(const std::string& text, int v1, int v2 = 0) {
  return Line(UM_DOWNLOAD_FAIL, text, v1, v2);
}
inline std::string Log(const std::string& text) { return Line(UM_LOG, text); }
// What a request answered with -1 logs; the step that sent it reports the failure.
inline const std::string kRejected = Log("Rqt ID: 102 Fail. (Res: 0xFFFFFFFF)");

inline void SelectRole(DownloadSettings& settings, int role, const std::string& path) {
  settings.RoleSelected[static_cast<std::size_t>(role)] = 1;
  settings.RolePath[static_cast<std::size_t>(role)] = path;
}

// The report lines a test expects: the opening ones, then a row's own.
inline std::vector<std::string> Joined(std::vector<std::string> head,
                                       const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

using ImageList = std::vector<std::unique_ptr<ImageEntry>>;

inline std::unique_ptr<ImageEntry> MakeImage(const std::string& name, std::uint64_t offset,
                                             std::uint64_t size, std::int32_t partitionId,
                                             std::int32_t deviceType = 1,
                                             const std::string& partition = "") {
  auto image = std::make_unique<ImageEntry>();
  image->fileName[name.copy(image->fileName, sizeof image->fileName - 1)] = '\0';
  image->partitionName[partition.copy(image->partitionName, sizeof image->partitionName - 1)] =
      '\0';
  image->dataOffset = offset;
  image->dataSize = size;
  image->partitionId = partitionId;
  image->deviceType = deviceType;
  return image;
}

}  // namespace kivo::test
