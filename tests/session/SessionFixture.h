// A session wired to a recording window and a scripted boot loader over loopback,
// with its transport bound on the test thread so that single steps can be driven.
#pragma once

#include <memory>

#include "session/DownloadSession.h"
#include "session/SocketDevice.h"
#include "support/LoopbackPair.h"
#include "support/RecordingWindow.h"
#include "support/ScriptedDevice.h"

namespace kivo::test {

struct SessionFixture {
  explicit SessionFixture(const std::string& deviceAddress = "127.0.0.23",
                          unsigned packetSize = 16384, int slot = 2)
      : pair(deviceAddress), device(pair.Device()) {
    const int host = pair.ReleaseHost();
    session = std::make_unique<DownloadSession>(window.Window(), host, packetSize, slot);
    EXPECT_TRUE(transport.Attach(host));
    session->AttachDevice(&transport);
  }
  ~SessionFixture() {
    transport.Close();
    device.Join();
  }

  // Starts the device and drops the construction reports.
  void Begin(const DownloadSettings& settings = {}) {
    session->ApplySettings(settings);
    window.WaitFor([](const std::vector<Report>& r) { return !r.empty(); }, 5000);
    window.Clear();
    device.Start();
  }

  // Exchanges the handshake directly on the transport, so that single requests
  // can follow.
  bool Handshake() {
    char answer[4];
    return transport.TimedSend("KIVO", 4) && transport.TimedReceive(answer, 4, nullptr);
  }

  RecordingWindow window;
  LoopbackPair pair;
  ScriptedDevice device;
  SocketDevice transport;
  std::unique_ptr<DownloadSession> session;
};

inline DownloadSettings DeviceInfoSettings() {
  DownloadSettings s;
  s.DeviceInfo = 1;
  return s;
}

}  // namespace kivo::test
