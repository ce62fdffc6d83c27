// The SMD download and the CP (modem) transfers against the in-test phone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "firmware_transfer/TransferFiles.h"
#include "firmware_transfer/TransferFixture.h"
#include "platform/File.h"
#include "session/Protocol.h"
#include "session/WindowMessages.h"

namespace kivo {
namespace {

using namespace protocol;
using namespace test;
using Fault = TransferPhone::Fault;
using Kind = TransferPhone::FaultKind;



// Reads the whole file and returns size bytes from offset. The caller keeps offset + size within
// the file.
std::string FileBytes(const std::string& path, std::size_t offset, std::size_t size) {
  const auto all = ReadBytes(path);
  return std::string(all.begin() + static_cast<long>(offset),
                     all.begin() + static_cast<long>(offset + size));
}

// The script asks for 2.5 MiB, then 10 bytes, then 512 KiB minus 10, then -1 to end. That adds up
// to exactly the 3 MiB image. The progress values show the first request going out in pieces: 1
// MiB, 2 MiB, then 2.5 MiB. Next come 2621450 after the 10 bytes and 3145728 at the end.
TEST(SmdDownload, StreamsWhatTheDeviceAsksForInOrder) {
  ScratchDir dir;
  const std::string path = dir.Path("c.smd");
  WritePatternFile(path, 3 * kMiB);
  ImageList list;
  // An SMD image has no name and no partition of its own; the whole file is its data.
  list.push_back(MakeImage("", 0, 3 * kMiB, kFailureValue));
  TransferFixture f;
  f.phone.SetSmdRequests({static_cast<std::int32_t>(5 * kMiB / 2), 10,
                          static_cast<std::int32_t>(kMiB / 2 - 10), -1});
  ASSERT_TRUE(f.Begin());
  EXPECT_TRUE(f.session->DownloadSmd(f.SourceOf(path), list));
  EXPECT_EQ(f.window.Lines(),
            (std::vector<std::string>{Log("SMDDownload.."), Log("SMD Download Done.")}));
  std::vector<int> progress;
  for (const auto& r : f.window.Reports()) {
    if (r.msg != UM_DOWNLOAD_PROGRESS || r.text != "SMD") continue;
    progress.push_back(r.value1);
    EXPECT_EQ(r.lParam, ProgressSlotParam(0)) << "a formatted progress report names the slot too";
  }
  EXPECT_EQ(progress, (std::vector<int>{1048576, 2097152, 2621440, 2621450, 3145728}));
  f.Finish();
  // The bytes the phone collected across all requests must equal the file, in order, with nothing
  // repeated or skipped.
  EXPECT_EQ(f.phone.SmdStream(), FileBytes(path, 0, 3 * kMiB));
  std::vector<std::pair<int, int>> xmit;
  for (const auto& r : f.phone.Requests()) {
    if (r.id == RQT_XMIT) xmit.emplace_back(r.sub, r.data[0]);
  }
  // Each of the three XMIT requests carries 0 as its first data word.
  EXPECT_EQ(xmit, (std::vector<std::pair<int, int>>{
                      {XMIT_SMD_BEGIN, 0}, {XMIT_START, 0}, {XMIT_COMPLETE, 0}}));
}

// The image is 3000 bytes. "past the image by one byte" asks for 2000 bytes, leaving 1000, and
// then asks for 1001. "done before the end" sends 2999 bytes and then -1. The hang-up row's script
// has no closing -1, so the phone hangs up after its 100 bytes. When the completion is rejected,
// "SMD Download Done." has already been logged before the failure lines.
TEST(SmdDownload, EveryFailureEndsWithItsReport) {
  struct Row {
    const char* what;
    int images;  // listed for the role
    std::vector<std::int32_t> requests;
    std::function<void(TransferPhone&)> setup;
    std::vector<std::string> lines;  // after "SMDDownload.."
  };
  auto none = [](TransferPhone&) {};
  const Row rows[] = {
      {"empty list", 0, {-1}, none, {Fail(kWriteFailed, 2)}},
      {"two images, as from a package", 2, {-1}, none,
       {Log("SMD download refused: the role lists 2 images, not one."), Fail(kWriteFailed, 2)}},
      {"begin rejected", 1, {-1},
       [](TransferPhone& p) { p.AddFault(Fault{RQT_XMIT, XMIT_SMD_BEGIN, 0, Kind::kReject}); },
       {kRejected, Log("RQT undefined Ack"), Fail(kWriteFailed, 2)}},
      {"negative size other than -1", 1, {-7}, none,
       {Log("SMD size request -7 refused."), Fail(kWriteFailed, 2)}},
      {"more than the image holds", 1, {5000, -1}, none,
       {Log("SMD size request 5000 refused: 3000 bytes of the image are left."),
        Fail(kWriteFailed, 2)}},
      {"past the image by one byte", 1, {2000, 1001, -1}, none,
       {Log("SMD size request 1001 refused: 1000 bytes of the image are left."),
        Fail(kWriteFailed, 2)}},
      {"done before the end of the image", 1, {2999, -1}, none,
       {Log("SMD download failed: the device ended it with 2999 of 3000 bytes sent."),
        Fail(kWriteFailed, 2)}},
      {"hang-up while the station waits for a size", 1, {100}, none,
       {Fail("Fail... dwRqtSize 0 ", 0)}},
      {"completion rejected", 1, {3000, -1},
       [](TransferPhone& p) { p.AddFault(Fault{RQT_XMIT, XMIT_COMPLETE, 0, Kind::kReject, 12345}); },
       {Log("SMD Download Done."), Fail("FAIL!", 0), kRejected, Log("RQT undefined Ack"),
        Log(kWriteFailed)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    WritePatternFile(dir.Path("c.smd"), 3000);
    ImageList list;
    // The list holds 0, 1 or 2 images of 3000 bytes, all unmapped, so the one-image rule is tested
    // on both sides.
    for (int i = 0; i < row.images; ++i) list.push_back(MakeImage("", 0, 3000, kFailureValue));
    TransferFixture f;
    f.phone.SetSmdRequests(row.requests);
    // Faults and the script must be set before Begin, because Begin starts the phone's thread.
    row.setup(f.phone);
    ASSERT_TRUE(f.Begin());
    EXPECT_FALSE(f.session->DownloadSmd(f.SourceOf(dir.Path("c.smd")), list));
    EXPECT_EQ(f.window.Lines(), Joined({Log("SMDDownload..")}, row.lines));
    f.Finish();
    // With any count but one, the session refuses before it sends the SMD begin request.
    if (row.images != 1) {
      EXPECT_TRUE(f.phone.RequestsOf(RQT_XMIT, XMIT_SMD_BEGIN).empty());
    }
  }
}

// The two files are equally long and have the same 4096 + 1904 = 6000 request script. The phone
// replays the whole script at each SMD start, so each role is served by it. The two seeds give
// different contents, which lets the concatenated stream show the order of the roles.
TEST(SmdDownload, AnSmdContainerTakesEveryRoleButCp) {
  ScratchDir dir;
  WritePatternFile(dir.Path("boot.bin"), 6000, 8);
  WritePatternFile(dir.Path("ap.smd"), 6000, 9);  // as long as boot.bin: one request script
  DownloadSettings settings;
  SelectRole(settings, ROLE_BL, dir.Path("boot.bin"));
  SelectRole(settings, ROLE_AP, dir.Path("ap.smd"));
  TransferFixture f;
  f.phone.SetSmdRequests({4096, 1904, -1});
  ASSERT_TRUE(f.BeginListed(settings));
  EXPECT_TRUE(f.session->Download());
  f.Finish();
  // Both roles went through the device-driven stream, the BL binary included.
  EXPECT_EQ(f.phone.RequestsOf(RQT_XMIT, XMIT_SMD_BEGIN).size(), 2u);
  EXPECT_TRUE(f.phone.Blocks().empty());
  EXPECT_EQ(f.phone.SmdStream(),
            FileBytes(dir.Path("boot.bin"), 0, 6000) + FileBytes(dir.Path("ap.smd"), 0, 6000));
}

// The first image is a CP image with partition id 14. The second, named MODEM_QSC6085.BIN, takes
// the copy-through-AP path. The expected words show the size in word 1, 1 in word 3 for both
// blocks (PhoneBootUpdate is 1), and 1 against -1 in word 4. Word 6 holds 14 only for the CP
// image.
TEST(ModemTransfer, CpImagesAndTheModemCopiedThroughTheApSide) {
  ScratchDir dir;
  const std::string path = dir.Path("cp.bin");
  WritePatternFile(path, 50000);
  ImageList list;
  list.push_back(MakeImage("modem.bin", 0, 30000, 14));
  list.push_back(MakeImage("MODEM_QSC6085.BIN", 30000, 20000, 15));
  DownloadSettings settings;
  settings.PhoneBootUpdate = 1;
  TransferFixture f;
  ASSERT_TRUE(f.Begin(settings));
  EXPECT_TRUE(f.session->DownloadCpImages(f.SourceOf(path), list));
  EXPECT_EQ(f.window.Lines(),
            (std::vector<std::string>{
                Log("modem.bin"), Line(UM_DOWNLOAD_START, "NAND Write Start!! "),
                Log("Transmission Complete.. "), Log("Now Writing.. Please wait about 2 minutes"),
                Log("Receive Response from boot-loader"), Log("MODEM_QSC6085.BIN"),
                Log("Copy modem binary from AP to QSC."), Log("Please wait about 3 min."),
                Log("Copy done")}));
  f.Finish();
  const auto& blocks = f.phone.Blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].words, (std::array<std::int32_t, 9>{1, 30000, 0, 1, 1, 0, 14, 0, 0}));
  EXPECT_EQ(blocks[1].words, (std::array<std::int32_t, 9>{0, 20000, 0, 1, -1, 0, 0, 0, 0}));
  // The phone's checksum stops at the size in the completion, so each CRC covers exactly that
  // image's byte range.
  EXPECT_EQ(blocks[0].crc, CrcOfRange(path, 0, 30000));
  EXPECT_EQ(blocks[1].crc, CrcOfRange(path, 30000, 20000));
}

// The 250 MiB sparse image goes in 1 MiB packets. KeepBytes(false) makes the phone keep only
// checksums. The expected split is 100 + 100 + 50 MiB; word 4 is 1 only on the last block, and
// each block carries partition id 9 in word 6.
TEST(ModemTransfer, LargeImagesGoIn100MiBBlocks) {
  ScratchDir dir;
  const std::string path = dir.Path("modem.bin");
  WriteSparseFile(path, 250 * kMiB);
  ImageList list;
  list.push_back(MakeImage("modem.bin", 0, 250 * kMiB, 9));
  TransferFixture f(1048576);
  f.phone.KeepBytes(false);
  ASSERT_TRUE(f.Begin());
  EXPECT_TRUE(f.session->DownloadCpImages(f.SourceOf(path), list));
  f.Finish();
  const auto& blocks = f.phone.Blocks();
  ASSERT_EQ(blocks.size(), 3u);
  const std::uint64_t sizes[] = {100 * kMiB, 100 * kMiB, 50 * kMiB};
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<std::uint64_t>(blocks[i].words[1]), sizes[i]);
    // Only the final block of the image is flagged in word 4.
    EXPECT_EQ(blocks[i].words[4], i == 2 ? 1 : 0);
    EXPECT_EQ(blocks[i].words[6], 9);
    EXPECT_EQ(blocks[i].crc, CrcOfRange(path, offset, sizes[i]));
    offset += sizes[i];
  }
}

// EFS clear is switched on, and the single 40000-byte block's completion words are checked as a
// whole. Every progress report must carry the "SMD PHONE" title.
TEST(ModemTransfer, AnSmdContainerForCpClosesBlocksWithSixWords) {
  ScratchDir dir;
  const std::string path = dir.Path("modem.smd");
  WritePatternFile(path, 40000);
  ImageList list;
  list.push_back(MakeImage("", 0, 40000, kFailureValue));
  DownloadSettings settings;
  settings.PhoneEFSClear = 1;
  TransferFixture f;
  ASSERT_TRUE(f.Begin(settings));
  EXPECT_TRUE(f.session->DownloadSmdPhone(f.SourceOf(path), list));
  EXPECT_EQ(f.window.Lines(),
            (std::vector<std::string>{Log("modem.smd"), Line(UM_DOWNLOAD_START, "NAND Write Start!! ")}));
  for (const auto& r : f.window.Reports()) {
    if (r.msg == UM_DOWNLOAD_PROGRESS) {
      EXPECT_EQ(r.text, "SMD PHONE");
    }
  }
  f.Finish();
  ASSERT_EQ(f.phone.Blocks().size(), 1u);
  EXPECT_EQ(f.phone.Blocks()[0].words, (std::array<std::int32_t, 9>{1, 40000, 1, 0, 1, 1, 0, 0, 0}));
  EXPECT_EQ(f.phone.Blocks()[0].crc, CrcOfRange(path, 0, 40000));
}

// Each row's image is 40000 bytes. With 16384-byte packets that is three packets, so
// HangUpAtPacket(2) cuts the block after the first packet. A rejected CP completion carries -4 as
// the phone's answer value, and it appears in the failure report with -1. A hang-up at the copy's
// completion shows as "RQT Read Fail".
TEST(ModemTransfer, EveryFailureEndsWithItsReport) {
  const std::string started = Line(UM_DOWNLOAD_START, "NAND Write Start!! ");
  struct Row {
    const char* what;
    const char* name;
    std::int32_t partitionId;
    std::function<void(TransferPhone&)> setup;
    std::vector<std::string> lines;  // after the image's name
  };
  auto none = [](TransferPhone&) {};
  const Row rows[] = {
      {"CP image not mapped", "modem.bin", kFailureValue, none, {Fail(kNotSupported, 0)}},
      {"modem via AP not mapped", "modem_qsc6085.bin", kFailureValue, none,
       {Fail(kNotSupported, 0)}},
      {"begin rejected", "modem.bin", 3,
       [](TransferPhone& p) { p.AddFault(Fault{RQT_XMIT, XMIT_DOWNLOAD, 0, Kind::kReject}); },
       {kRejected, Log("RQT undefined Ack"), Fail(kWriteFailed, 2)}},
      {"announcement rejected", "modem.bin", 3,
       [](TransferPhone& p) { p.AddFault(Fault{RQT_XMIT, XMIT_START, 0, Kind::kReject}); },
       {kRejected, Log("RQT undefined Ack"), Fail(kWriteFailed, 2)}},
      {"hang-up inside the block", "modem.bin", 3, [](TransferPhone& p) { p.HangUpAtPacket(2); },
       {Log("__XmitData_Read"), Fail(kWriteFailed, 3)}},
      {"CP completion rejected", "modem.bin", 3,
       [](TransferPhone& p) { p.AddFault(Fault{RQT_XMIT, XMIT_COMPLETE, 0, Kind::kReject, -4}); },
       {started, Log("Transmission Complete.. "), Log("Now Writing.. Please wait about 2 minutes"),
        Fail("FAIL! (Write)", -4, -1), kRejected, Log("RQT undefined Ack"),
        Log("Receive Response from boot-loader"), Log(kWriteFailed)}},
      {"copy to the modem cut off", "modem_qsc6085.bin", 3,
       [](TransferPhone& p) { p.AddFault(Fault{RQT_XMIT, XMIT_COMPLETE, 0, Kind::kHangUp}); },
       {started, Log("Copy modem binary from AP to QSC."), Log("Please wait about 3 min."),
        Log("RQT Read Fail"), Fail(kWriteFailed, 2)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    WritePatternFile(dir.Path("cp.bin"), 40000);
    ImageList list;
    // A partition id of kFailureValue leaves the image unmapped, and the session reports such a
    // file as not supported.
    list.push_back(MakeImage(row.name, 0, 40000, row.partitionId));
    TransferFixture f;
    row.setup(f.phone);
    ASSERT_TRUE(f.Begin());
    EXPECT_FALSE(f.session->DownloadCpImages(f.SourceOf(dir.Path("cp.bin")), list));
    EXPECT_EQ(f.window.Lines(), Joined({Log(row.name)}, row.lines));
  }
}

}  // namespace
}  // namespace kivo
