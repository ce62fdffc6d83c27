// A session on the test thread, wired to a recording window and an in-test phone
// over loopback, with the protocol opened (handshake and initialisation) so that
// the packet size is in force and single transfer routines can be driven.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "firmware/ImageEntry.h"
#include "firmware_transfer/TransferPhone.h"
#include "session/DownloadSession.h"
#include "session/SocketDevice.h"
#include "support/LoopbackPair.h"
#include "support/RecordingWindow.h"

namespace kivo::test {

struct TransferFixture {
  explicit TransferFixture(unsigned packetSize = 16384)
      : pair("127.0.0.23"), phone(pair.Device()) {
    const int host = pair.ReleaseHost();
    session = std::make_unique<DownloadSession>(window.Window(), host, packetSize, 0);
    transport.Attach(host);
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
};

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
