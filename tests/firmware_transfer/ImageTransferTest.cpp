// The ordinary image transfer and the download step against the in-test phone:
// blocks, packets, completion words, progress, and every failure report.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "firmware/RunningTransfers.h"
#include "firmware/TransferUnits.h"
#include "firmware_transfer/TransferFiles.h"
#include "firmware_transfer/TransferFixture.h"
#include "platform/File.h"
#include "session/Protocol.h"
#include "session/WindowMessages.h"

namespace kivo {
namespace {

using namespace protocol;
using namespace test;

TEST(ImageTransfer, BlocksArePaddedPacketsClosedByNineWords) {
  ScratchDir dir;
  const std::string path = dir.Path("images.bin");
  WritePatternFile(path, 60000);
  ImageList list;
  list.push_back(MakeImage("a.img", 0, 10000, 5, 1, "PART_A"));       // one padded packet
  list.push_back(MakeImage("b.img", 10000, 16384, 6, 2, "PART_B"));   // one full packet
  list.push_back(MakeImage("c.img", 26384, 16385, 7, 8, "PART_C"));   // two packets
  list.push_back(MakeImage("d.img", 42769, 0, 8, 1, "PART_D"));       // nothing to send
  // c.img's binary type shows up as the third completion word of its block.
  list[2]->binaryType = 1;
  DownloadSettings settings;
  settings.PhoneEFSClear = 1;

  TransferFixture f(16384);
  ASSERT_TRUE(f.Begin(settings));
  // The total is 10000 + 16384 + 16385 + 0 = 42769.
  f.session->SetTotalBytes(42769);
  EXPECT_TRUE(f.session->DownloadImageList(f.SourceOf(path), list));
  EXPECT_EQ(f.session->BytesSent(), 42769u);
  // The write-start line appears once, after the first image's name, and carries the whole total.
  EXPECT_EQ(f.window.Lines(),
            (std::vector<std::string>{Log("a.img"), Line(UM_DOWNLOAD_START, "NAND Write Start!! ", 42769, 0),
                                      Log("b.img"), Log("c.img"), Log("d.img")}));
  std::vector<std::pair<std::string, int>> progress;
  for (const auto& r : f.window.Reports()) {
    if (r.msg != UM_DOWNLOAD_PROGRESS) continue;
    progress.emplace_back(r.text, r.value1);
    EXPECT_EQ(r.lParam, ProgressSlotParam(0)) << "each packet's report names the session's slot";
  }
  // Progress is cumulative per packet: a gives 10000, b gives 26384, and c's two packets of 16384
  // and 1 give 42768 and 42769. d sends nothing, so it reports nothing.
  EXPECT_EQ(progress, (std::vector<std::pair<std::string, int>>{
                          {"PART_A", 10000}, {"PART_B", 26384}, {"PART_C", 42768}, {"PART_C", 42769}}));
  f.Finish();

  const auto& blocks = f.phone.Blocks();
  // The empty d.img opens no block.
  ASSERT_EQ(blocks.size(), 3u);
  const std::array<std::int32_t, 9> words[] = {
      {0, 10000, 0, 1, 5, 1, 1, 0, 0}, {0, 16384, 0, 2, 6, 1, 1, 0, 0}, {0, 16385, 1, 8, 7, 1, 1, 0, 0}};
  // Each block is announced as its size rounded up to whole packets: 10000 becomes 16384 and 16385
  // becomes 32768.
  const std::uint32_t announced[] = {16384, 16384, 32768};
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(blocks[i].completed);
    EXPECT_TRUE(blocks[i].sizeFits);
    EXPECT_EQ(blocks[i].words, words[i]);
    EXPECT_EQ(blocks[i].announced, announced[i]);
    EXPECT_EQ(blocks[i].packets, announced[i] / 16384);
    // The phone's CRC over what it received must equal the CRC of the image's range in the file.
    EXPECT_EQ(blocks[i].crc, CrcOfRange(path, list[i]->dataOffset, list[i]->dataSize));
  }
  // Each block: begin, announcement, completion; the empty image asks nothing.
  EXPECT_EQ(f.phone.RequestsOf(RQT_XMIT, XMIT_DOWNLOAD).size(), 3u);
  EXPECT_EQ(f.phone.RequestsOf(RQT_XMIT, XMIT_START).size(), 3u);
}

// While other devices are written, large packets leave from a mapped view of the
// file instead of with sendfile: the view must follow the image across its span,
// from an offset that is not on a page, and hand over exactly the image's bytes.
TEST(ImageTransfer, LargePacketsWhileOtherDevicesAreWrittenCarryTheImagesBytes) {
  ScratchDir dir;
  const std::string path = dir.Path("images.bin");
  // Offset 1000 is not on a page boundary, and the size is not a multiple of any packet size
  // tried.
  const std::uint64_t offset = 1000, size = 9 * kMiB + 777;
  WritePatternFile(path, offset + size + 5000, 9);
  // Both stay alive through the loop, so every session here runs while another device counts as
  // being written.
  const RunningTransfers self, another;  // this session's and another device's
  for (unsigned packet : {512u * 1024, 4u * 1024 * 1024, 8u * 1024 * 1024}) {
    SCOPED_TRACE(packet);
    ImageList list;
    list.push_back(MakeImage("big.img", offset, size, 5, 1, "BIG"));
    TransferFixture f(packet);
    ASSERT_TRUE(f.Begin());
    f.session->SetTotalBytes(size);
    EXPECT_TRUE(f.session->DownloadImageList(f.SourceOf(path), list));
    EXPECT_EQ(f.session->BytesSent(), size);
    f.Finish();
    ASSERT_EQ(f.phone.Blocks().size(), 1u);
    EXPECT_TRUE(f.phone.Blocks()[0].completed);
    EXPECT_EQ(f.phone.Blocks()[0].crc, CrcOfRange(path, offset, size));
  }
}

// A package that shrinks while its image is being sent ends the device's run in one
// FAIL, the block never completed, whether the packets leave from a mapped view (a
// send that reaches a page past the new end fails) or with sendfile.
TEST(ImageTransfer, ASourceThatShrinksDuringTheTransferFailsOnceAndCompletesNothing) {
  ScratchDir dir;
  const std::string path = dir.Path("images.bin");
  const std::uint64_t offset = 1000, size = 9 * kMiB;
  const RunningTransfers self, another;  // as while several devices are written
  for (unsigned packet : {512u * 1024, 16384u}) {
    SCOPED_TRACE(packet);
    WritePatternFile(path, offset + size, 11);
    bool shrunk = false;
    // On the first progress report the file is cut to 600000 bytes; the flag keeps the cut to a
    // single time.
    TransferFixture f(packet, [&](unsigned msg, const Report&) {
      if (msg == UM_DOWNLOAD_PROGRESS && !shrunk) shrunk = truncate(path.c_str(), 600000) == 0;
    });
    ImageList list;
    list.push_back(MakeImage("big.img", offset, size, 5, 1, "BIG"));
    ASSERT_TRUE(f.Begin());
    f.session->SetTotalBytes(size);
    EXPECT_FALSE(f.session->DownloadImageList(f.SourceOf(path), list));
    EXPECT_TRUE(shrunk);
    EXPECT_EQ(f.window.Lines(), (std::vector<std::string>{Log("big.img"), Log("__XmitData_Write"),
                                                          Log("XmitData"), Fail(kWriteFailed, 3)}));
    // Fewer bytes are counted as sent than the shrunken file still holds.
    EXPECT_LT(f.session->BytesSent(), 600000u);
    f.Finish();
    ASSERT_EQ(f.phone.Blocks().size(), 1u);
    EXPECT_FALSE(f.phone.Blocks()[0].completed);
  }
}

TEST(ImageTransfer, ImagesAreCutIntoTransferUnits) {
  struct Row {
    const char* what;
    std::int32_t deviceType;
    std::int32_t blockSize;
    std::uint64_t size;
    std::uint32_t packet;
    std::vector<std::uint64_t> blocks;
  };
  // The unit depends on the device type and the block size: 70 MiB in 30 MiB units gives 30 + 30 +
  // 10, device type 7 cuts 1 MiB units, device type 6 fits 4 MiB in one unit, and device type 0
  // with 4 KiB blocks cuts 100 MiB units.
  const Row rows[] = {
      {"70 MiB in 30 MiB units", 1, 0, 70 * kMiB, 131072, {30 * kMiB, 30 * kMiB, 10 * kMiB}},
      {"2.5 MiB at device type 7", 7, 0, 5 * kMiB / 2, 16384, {kMiB, kMiB, kMiB / 2}},
      {"exactly one unit", 6, 0, 4 * kMiB, 65536, {4 * kMiB}},
      {"device type 0, 4 KiB blocks", 0, 4096, 101 * kMiB + 3, 1048576,
       {100 * kMiB, kMiB + 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    const std::string path = dir.Path("big.img");
    // A sparse file; the image starts at 512, so the unit offsets begin there.
    WriteSparseFile(path, row.size + 512);
    ImageList list;
    list.push_back(MakeImage("big.img", 512, row.size, 3, row.deviceType, "BIG"));
    list[0]->blockSize = row.blockSize;

    TransferFixture f(row.packet);
    f.phone.KeepBytes(false);
    ASSERT_TRUE(f.Begin());
    EXPECT_TRUE(f.session->DownloadImageList(f.SourceOf(path), list));
    f.Finish();

    const auto& blocks = f.phone.Blocks();
    ASSERT_EQ(blocks.size(), row.blocks.size());
    std::uint64_t offset = 512;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(static_cast<std::uint32_t>(blocks[i].words[1]), row.blocks[i]);
      // The sixth completion word is 1 only on the last unit of an image.
      EXPECT_EQ(blocks[i].words[5], i + 1 == blocks.size() ? 1 : 0);
      EXPECT_EQ(blocks[i].packets, transfer::PacketCount(row.blocks[i], row.packet));
      EXPECT_EQ(blocks[i].crc, CrcOfRange(path, offset, row.blocks[i]));
      // Each unit's CRC covers the range right after the previous unit's.
      offset += row.blocks[i];
    }
    EXPECT_EQ(f.session->BytesSent(), row.size);
  }
}

TEST(ImageTransfer, UnmappedOrUnitlessImagesAreRefused) {
  struct Row {
    const char* what;
    std::int32_t partitionId;
    std::int32_t deviceType;
    std::int32_t blockSize;
    std::vector<std::string> lines;  // after the first image's
  };
  const Row rows[] = {
      {"no partition", kFailureValue, 1, 0, {Log("second.img"), Fail(kNotSupported, 0)}},
      {"device type without unit", 4, 3, 0,
       {Log("second.img"), Log("No transfer unit for device type 3 (block size 0)."),
        Fail(kNotSupported, 0)}},
      {"device type 0, block size below 128", 4, 0, 64,
       {Log("second.img"), Log("No transfer unit for device type 0 (block size 64)."),
        Fail(kNotSupported, 0)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    WritePatternFile(dir.Path("f"), 3000);
    ImageList list;
    list.push_back(MakeImage("first.img", 0, 1000, 1));
    list.push_back(MakeImage("second.img", 1000, 2000, row.partitionId, row.deviceType));
    list[1]->blockSize = row.blockSize;
    TransferFixture f;
    ASSERT_TRUE(f.Begin());
    EXPECT_FALSE(f.session->DownloadImageList(f.SourceOf(dir.Path("f")), list));
    EXPECT_EQ(f.window.Lines(), Joined({Log("first.img"),
                                      Line(UM_DOWNLOAD_START, "NAND Write Start!! ")}, row.lines));
    f.Finish();
    // The refusal comes before the second image opens a block, so only the first image's completed
    // block exists.
    ASSERT_EQ(f.phone.Blocks().size(), 1u);  // the first image went through whole
    EXPECT_TRUE(f.phone.Blocks()[0].completed);
  }
}

TEST(ImageTransfer, EveryTransferFailureEndsWithItsReports) {
  const std::string started = Line(UM_DOWNLOAD_START, "NAND Write Start!! ");
  using Reject = TransferPhone::Fault;
  struct Row {
    const char* what;
    unsigned packet;
    std::uint64_t fileSize;  // the image lists 40000 bytes
    std::function<void(TransferPhone&)> setup;
    std::vector<std::string> lines;  // after the image's name
    std::uint32_t packetsSeen;
  };
  auto none = [](TransferPhone&) {};
  const Row rows[] = {
      {"begin rejected", 16384, 40000,
       [](TransferPhone& p) { p.AddFault(Reject{RQT_XMIT, XMIT_DOWNLOAD, 0, TransferPhone::FaultKind::kReject}); },
       {kRejected, Log("RQT undefined Ack"), Log("RQT RQT_XMIT_DATA_DOWNLOAD"), Fail(kWriteFailed, 2)}, 0},
      {"announcement rejected", 16384, 40000,
       [](TransferPhone& p) { p.AddFault(Reject{RQT_XMIT, XMIT_START, 0, TransferPhone::FaultKind::kReject}); },
       {kRejected, Log("RQT undefined Ack"), Log("RQT RQT_XMIT_DATA_START"), Fail(kWriteFailed, 2)}, 0},
      {"completion rejected", 16384, 40000,
       [](TransferPhone& p) { p.AddFault(Reject{RQT_XMIT, XMIT_COMPLETE, 0, TransferPhone::FaultKind::kReject, -4}); },
       {started, Fail("FAIL! (Write)", -4, -1), kRejected, Log("RQT undefined Ack"),
        Log("RQT RQT_XMIT_DATA_COMPLETE"), Log(kWriteFailed)}, 3},
      {"hang-up at a completion", 16384, 40000,
       [](TransferPhone& p) { p.AddFault(Reject{RQT_XMIT, XMIT_COMPLETE, 0, TransferPhone::FaultKind::kHangUp}); },
       {started, Log("RQT Read Fail"), Log("RQT RQT_XMIT_DATA_COMPLETE"), Fail(kWriteFailed, 2)}, 3},
      {"hang-up inside the block", 16384, 40000, [](TransferPhone& p) { p.HangUpAtPacket(2); },
       {Log("__XmitData_Read"), Log("XmitData"), Fail(kWriteFailed, 3)}, 1},
      {"source shorter than listed", 16384, 30000, none,
       {Log("Source file ends before the listed image does."), Log("XmitData"), Fail(kWriteFailed, 3)},
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    WritePatternFile(dir.Path("f"), row.fileSize);
    ImageList list;
    list.push_back(MakeImage("image.img", 0, 40000, 1));
    TransferFixture f(row.packet);
    // Faults are installed before Begin, so they apply from the first request.
    row.setup(f.phone);
    ASSERT_TRUE(f.Begin());
    EXPECT_FALSE(f.session->DownloadImageList(f.SourceOf(dir.Path("f")), list));
    EXPECT_EQ(f.window.Lines(), Joined({Log("image.img")}, row.lines));
    f.Finish();
    std::uint32_t packets = 0;
    // Packets are summed over every block the phone saw, including unfinished ones.
    for (const auto& b : f.phone.Blocks()) packets += b.packets;
    EXPECT_EQ(packets, row.packetsSeen);
  }
}

// A packet size the transfer cannot use fails the run in its file analysis: the
// device never sees a request, least of all the erase.
TEST(DownloadStep, AnUnusablePacketSizeFailsBeforeAnyRequest) {
  ScratchDir dir;
  WritePatternFile(dir.Path("boot.bin"), 40000, 3);
  DownloadSettings settings;
  SelectRole(settings, ROLE_BL, dir.Path("boot.bin"));
  // The erase is requested, so an empty request list also shows that the erase was never sent.
  settings.NandErase = 1;
  // 12000 and 3 are not powers of two, 0 is not either, and 1 << 31 exceeds the 1073741824
  // ceiling.
  for (unsigned packet : {12000u, 0u, 3u, 1u << 31}) {
    SCOPED_TRACE(packet);
    TransferFixture f(packet);
    f.phone.SetPartitionTable(MakePitTable({{"boot.bin", "BOOT", 1, 2}}));
    f.session->ApplySettings(settings);
    f.window.Clear();
    f.phone.Start();
    EXPECT_FALSE(f.session->RunSteps());
    f.Finish();
    EXPECT_TRUE(f.phone.Requests().empty());
    EXPECT_EQ(f.window.Lines(),
              (std::vector<std::string>{Log("File analysis.."),
                                        Log("Packet size " + std::to_string(packet) +
                                            " is not a power of two from 1 to 1073741824."),
                                        Fail("Fail : Packet size is not usable", 3)}));
  }
}

TEST(DownloadStep, AnUnreadableRoleFileFailsBeforeAnyRequest) {
  DownloadSettings settings;
  SelectRole(settings, ROLE_BL, "/nonexistent/boot.tar");
  TransferFixture f;
  ASSERT_TRUE(f.Begin(settings));
  // The total is split into 32-bit halves: 2^32 + 5 is reported as 5 and 1 in the start line.
  f.session->SetTotalBytes((std::uint64_t{1} << 32) + 5);
  EXPECT_FALSE(f.session->Download());
  EXPECT_EQ(f.window.Lines(),
            (std::vector<std::string>{Line(UM_DOWNLOAD_START, "Firmware update start..", 5, 1),
                                      Log("SingleDownload."),
                                      Fail("Can't open the specified file. (Line: 2409)", 1)}));
}

TEST(DownloadStep, AWholeRunWritesEveryRoleAndReportsTheTotalTwice) {
  ScratchDir dir;
  WritePatternFile(dir.Path("boot.bin"), 70000, 3);
  WritePatternFile(dir.Path("system.img"), 200000, 4);
  WritePatternFile(dir.Path("cache.img"), 1000, 5);
  const std::string command =
      "cd '" + dir.Path("") + "' && tar -cf ap.tar system.img cache.img";
  ASSERT_EQ(std::system(command.c_str()), 0);
  DownloadSettings settings;
  SelectRole(settings, ROLE_BL, dir.Path("boot.bin"));
  SelectRole(settings, ROLE_AP, dir.Path("ap.tar"));

  TransferFixture f(16384);
  f.phone.SetPartitionTable(MakePitTable(
      {{"boot.bin", "BOOT", 1, 2}, {"system.img", "SYSTEM", 2, 1}, {"cache.img", "CACHE", 3, 7}}));
  f.session->ApplySettings(settings);
  f.phone.Start();
  EXPECT_TRUE(f.session->RunSteps());
  f.Finish();

  int starts = 0;
  for (const auto& r : f.window.Reports()) {
    if (r.msg != UM_DOWNLOAD_START) continue;
    ++starts;
    // The total is 70000 + 200000 + 1000 = 271000, and it is reported with 0 in the second value
    // both times.
    EXPECT_EQ(r.value1, 271000);
    EXPECT_EQ(r.value2, 0);
  }
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(f.session->BytesSent(), 271000u);
  std::map<std::int32_t, std::uint32_t> crcByPartition;
  // The fifth completion word is the partition id given in the table: 1 for boot, 2 for system, 3
  // for cache.
  for (const auto& b : f.phone.Blocks()) crcByPartition[b.words[4]] = b.crc;
  EXPECT_EQ(crcByPartition[1], CrcOfRange(dir.Path("boot.bin"), 0, 70000));
  EXPECT_EQ(crcByPartition[2], CrcOfRange(dir.Path("system.img"), 0, 200000));
  EXPECT_EQ(crcByPartition[3], CrcOfRange(dir.Path("cache.img"), 0, 1000));
}

}  // namespace
}  // namespace kivo
