// One device's run: everything one download needs (its socket, the window to report
// to, a private copy of the run's settings, the image lists, counters) and the
// ordered protocol steps from handshake to close.
//
// Constructed and given its settings on the user-interface thread; from the worker's
// start-up on it is used by its SocketThread alone. It reports to the window only by
// synchronous sends (ReportStatus). Sessions share nothing with each other.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "firmware/ImageEntry.h"
#include "platform/File.h"
#include "platform/FileView.h"
#include "platform/Window.h"
#include "session/DownloadSettings.h"
#include "session/OneClickTrailer.h"

namespace kivo {

class SocketThread;
class SocketDevice;

class DownloadSession {
 public:
  // Reads the peer address and device id of socket, logs the engine version and
  // detects one-click mode from the program's own executable.
  DownloadSession(platform::Window* mainWnd, int socket, unsigned packetSize, int slot);
  ~DownloadSession();
  DownloadSession(const DownloadSession&) = delete;
  DownloadSession& operator=(const DownloadSession&) = delete;

  void ApplySettings(const DownloadSettings& settings);
  // Runs the step table; true when every step succeeded. The socket is closed in
  // every case when it returns.
  [[nodiscard]] bool RunSteps();

  // The steps. false ends the device's run; the step has reported why.
  [[nodiscard]] bool FileAnalysis();
  [[nodiscard]] bool SetupConnection();
  [[nodiscard]] bool Initialzation();
  [[nodiscard]] bool SetPIT();
  [[nodiscard]] bool GetPIT();
  [[nodiscard]] bool Download();
  [[nodiscard]] bool GetDeviceInfo();
  [[nodiscard]] bool EndConnection();

  // Sends one request; returns the ack value (0 when no ack is read) or
  // protocol::kFailureValue on any failure, after logging why (a device error code
  // in the answer of a sub-id 3 request is also reported as the failure). The
  // calling step reports its own failure.
  [[nodiscard]] std::int32_t SendRequest(std::int32_t id, std::int32_t sub, const std::int32_t* data, int n,
                           bool wantAck);
  // Sends a request whose result the run does not need (packet size, total size,
  // reboot), acknowledgement read. A refusal or a broken exchange is only logged,
  // naming what the device did not take; false in that case.
  [[nodiscard]] bool SendOptionalRequest(std::int32_t id, std::int32_t sub, const std::int32_t* data, int n,
                           const char* what);
  // Formats a report (text cut at 127 characters) and sends it synchronously. The
  // first UM_DOWNLOAD_PASS or UM_DOWNLOAD_FAIL of a run is the device's verdict;
  // any later one goes out as a UM_LOG line with the same text, so that the panel,
  // the lamp and the test program hear of each device once per run.
  void ReportStatus(unsigned msg, const char* format, std::int32_t i1, std::int32_t i2, ...)
      __attribute__((format(printf, 3, 6)));
  // Whether a verdict was reported, and whether it was PASS.
  bool HasVerdict() const { return m_verdict != Verdict::kNone; }
  bool Passed() const { return m_verdict == Verdict::kPassed; }
  // The progress report after a packet: the bytes sent so far and text. The text is
  // cut to the report's size only when it differs from the last one's.
  void ReportProgress(const char* text);
  // Reports a device error code; always false.
  bool ReportDeviceError(std::int32_t code);
  // Logs the model name and serial number of an information block; false when
  // the magic is wrong.
  [[nodiscard]] bool ParseDeviceInfo(const unsigned char* block, std::size_t size);

  int Socket() const { return m_socket; }
  int DeviceId() const { return m_nDeviceId; }
  int Slot() const { return m_nSlot; }
  bool IsOneClick() const { return m_bOneClick; }
  const DownloadSettings& Settings() const { return m_settings; }
  int ProtocolVersion() const { return m_nProtocolVersion; }
  unsigned PacketSize() const { return m_nPacketSize; }
  int ResetWaitSec() const { return m_nResetWaitSec; }
  std::uint64_t TotalBytes() const { return m_nTotalBytes; }
  void SetTotalBytes(std::uint64_t total) { m_nTotalBytes = total; }
  const std::string& PeerAddress() const { return m_strPeerAddress; }

  // Binds the transport the steps use; the worker binds its own at start-up.
  // Tests bind one directly to drive single steps.
  void AttachDevice(SocketDevice* device) { m_pDevice = device; }

  SocketThread* m_pThread = nullptr;

 private:
  SocketDevice& Device() { return *m_pDevice; }
  void CloseSocket();
  enum class Verdict { kNone, kPassed, kFailed };
  // The answer to one request as the transport gave it.
  struct Answer {
    enum Kind { kAcked, kWriteFailed, kReadFailed, kRefused } kind = kAcked;
    std::int32_t ackId = 0;
    std::int32_t value = 0;  // the ack value; 0 when no ack was read
  };
  Answer Exchange(std::int32_t id, std::int32_t sub, const std::int32_t* data, int n,
                  bool wantAck);

  SocketDevice* m_pDevice = nullptr;

  platform::Window* m_hMainWnd;
  int m_socket;
  std::int32_t m_nDeviceId = 0;

  // The last progress text as given, and as cut for the report.
  std::string m_strProgressSource;
  std::string m_strProgressText;

  // Session state, used by the steps here and in firmware/.
  std::uint64_t m_nBytesSent = 0;
  std::uint64_t m_nTotalBytes = 0;
  DownloadSettings m_settings{};
  std::int32_t m_nResetWaitSec = 0;
  std::string m_strPeerAddress;
  std::array<std::vector<std::unique_ptr<ImageEntry>>, kRoleCount> m_images;
  bool m_bOneClick = false;
  bool m_bSmdImage = false;
  bool m_bSmdCpImage = false;
  std::string m_szExePath;
  OneClickTrailer m_trailer;
  platform::File m_exeFile;
  bool m_bPitInPackage = false;
  std::string m_szPitSource;
  std::uint32_t m_nPitSize = 0;
  std::uint64_t m_nPitOffset = 0;
  unsigned m_nPacketSize = 131072;
  unsigned m_nConfiguredPacketSize;
  std::int32_t m_nProtocolVersion = 0;
  bool m_bWriteStartReported = false;
  std::int32_t m_nSlot;
  Verdict m_verdict = Verdict::kNone;

  // Package readers and file analysis
  // The readers list the images of one file into list, add their sizes to the
  // total and note a partition table found in a package. index is -1 in normal
  // mode for a package; in one-click mode it names the directory entry (0-4) and
  // the file read is the executable. false after a failure report: the file cannot
  // be opened (with the reader's place number), or it is malformed ("Fail : Not
  // supported files" with that number, after a log line saying why).
 public:
  [[nodiscard]] bool ListTarPackage(const std::string& path, std::vector<std::unique_ptr<ImageEntry>>& list,
                      int index);
  [[nodiscard]] bool ListRawBinary(const std::string& path, std::vector<std::unique_ptr<ImageEntry>>& list,
                     int index);
  // index -1: a tar package with MD5 trailer; 0-4 in normal mode: a single image
  // with MD5 trailer for that role.
  [[nodiscard]] bool ListMd5Package(const std::string& path, std::vector<std::unique_ptr<ImageEntry>>& list,
                      int index);
  // selector 2 for the CP role, 1 for the others.
  [[nodiscard]] bool ListSmdImage(const std::string& path, std::vector<std::unique_ptr<ImageEntry>>& list,
                    int selector);

  const std::vector<std::unique_ptr<ImageEntry>>& Images(int role) const { return m_images[role]; }
  bool HasSmdImage() const { return m_bSmdImage; }
  bool HasSmdCpImage() const { return m_bSmdCpImage; }
  bool PitInPackage() const { return m_bPitInPackage; }
  const std::string& PitSource() const { return m_szPitSource; }
  std::uint32_t PitSize() const { return m_nPitSize; }
  std::uint64_t PitOffset() const { return m_nPitOffset; }
  const OneClickTrailer& Trailer() const { return m_trailer; }

 private:
  [[nodiscard]] bool ListSelectedFiles();
  [[nodiscard]] bool ListOneClickImages();
  // Walks the tar members in [start, limit) of file into list.
  [[nodiscard]] bool WalkPackage(const platform::File& file, std::uint64_t start, std::uint64_t limit,
                   const std::string& source, std::vector<std::unique_ptr<ImageEntry>>& list,
                   int place);
  // The one-click directory entry index, checked against the executable; false
  // after the failure report.
  [[nodiscard]] bool EmbeddedImage(int index, int place, struct OneClickImage* image);
  void ReportOpenFailure(int place);
  void ReportUnsupportedFile(int place, const std::string& why);

  // Partition table and transfer
  // A source file and the read position of the transfer that streams from it.
 public:
  struct Source {
    const platform::File& file;
    std::uint64_t position = 0;
    platform::FileView view{};  // the part of the file that large sends come from
  };
  // Copies the partition fields of every entry of a received table into the first
  // unmapped image of that file name in each list. false (nothing mapped) when the
  // table's size does not hold its header and entries.
  [[nodiscard]] bool MapPitToImages(const unsigned char* table, std::size_t size);
  // Sends every image of list from source as announced blocks of packets.
  [[nodiscard]] bool DownloadImageList(Source& source, std::vector<std::unique_ptr<ImageEntry>>& list);
  // Streams count bytes from the source's position as packets of m_nPacketSize, each
  // acknowledged; the last packet is padded with zeros. false after closing the socket
  // and logging why (the caller reports the failure).
  [[nodiscard]] bool XmitData(Source& source, std::uint32_t count, const char* text);
  // Sends length bytes of the source from its position (which stays): large pieces
  // from a mapped view of the file, others with sendfile. false on a failed send (the
  // device's own error handling has run; the caller reports).
  [[nodiscard]] bool SendFromSource(Source& source, std::uint32_t length);
  // One raw write (a packet or a partition table) and its 8-byte acknowledgement.
  [[nodiscard]] bool XmitDataWrite(const void* data, std::uint32_t length);
  // The device-driven stream of an SMD container, from the first image's offset.
  [[nodiscard]] bool DownloadSmd(Source& source, std::vector<std::unique_ptr<ImageEntry>>& list);
  // The CP role's images in 100 MiB blocks; modem_qsc6085.bin goes via the AP side.
  [[nodiscard]] bool DownloadCpImages(Source& source, std::vector<std::unique_ptr<ImageEntry>>& list);
  [[nodiscard]] bool DownloadModemViaAp(Source& source, std::vector<std::unique_ptr<ImageEntry>>& list);
  // An SMD container chosen for the CP role, in 100 MiB blocks.
  [[nodiscard]] bool DownloadSmdPhone(Source& source, std::vector<std::unique_ptr<ImageEntry>>& list);
  std::uint64_t BytesSent() const { return m_nBytesSent; }

 private:
  // The table SetPIT sends, from the one-click trailer, a package or the PIT file;
  // false after the failure report.
  [[nodiscard]] bool LoadPartitionTable(std::vector<unsigned char>* table);
  // Whether table (a parsed partition table) has a partition for every image the
  // run maps; reports the failure when not.
  [[nodiscard]] bool TableHoldsEveryImage(const std::vector<unsigned char>& table);
  // Announces and streams one block of an image (102/0, 102/2, packets). false after
  // the failure report; logRequests adds the name of a failed request before it.
  [[nodiscard]] bool SendBlock(Source& source, std::uint32_t blockBytes, const char* text, bool logRequests);
  // One 102/3 with n completion words.
  [[nodiscard]] bool CompleteBlock(const std::int32_t* words, int n);
  [[nodiscard]] bool ReceivePacketAck();
  // How a modem image is closed after each block: CP image, SMD container for CP,
  // or an image the boot loader copies on to the modem processor. SendModemImage logs
  // the image, refuses one without a partition (but the container) and sends it in
  // 100 MiB blocks; false after the failure report.
  enum class ModemForm { kCpImage, kSmdPhone, kViaAp };
  [[nodiscard]] bool SendModemImage(Source& source, const ImageEntry& image, const char* text, ModemForm form);
};

// The device id of a dotted IPv4 address: its fourth number, 0 when that is not a
// number.
std::int32_t DeviceIdFromAddress(const std::string& dotted);

}  // namespace kivo
