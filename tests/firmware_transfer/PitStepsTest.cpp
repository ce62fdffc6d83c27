// SetPIT and GetPIT against the in-test phone: the requests, the bytes, the mapping
// and every failure report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "firmware_transfer/TransferFiles.h"
#include "firmware_transfer/TransferFixture.h"
#include "session/Protocol.h"
#include "session/WindowMessages.h"

namespace kivo {
namespace {

using namespace protocol;
using namespace test;

// BL and AP select raw binaries named boot.bin and system.bin.
DownloadSettings TwoBinaries(const ScratchDir& dir) {
  // Two small raw files, 1000 and 3000 bytes, one selected for BL and one for AP.
  WritePatternFile(dir.Path("boot.bin"), 1000);
  WritePatternFile(dir.Path("system.bin"), 3000);
  DownloadSettings s;
  SelectRole(s, ROLE_BL, dir.Path("boot.bin"));
  SelectRole(s, ROLE_AP, dir.Path("system.bin"));
  return s;
}

TEST(GetPit, ReadsTheTableIn500ByteBlocksAndMapsByName) {
  struct Row {
    std::size_t tableSize;
    std::vector<std::int32_t> blocks;
  };
  // Blocks are 500 bytes: 1000 bytes need blocks 0 and 1, one byte more needs block 2 as well, and
  // 28 + 132 = 160 bytes fits in block 0.
  for (const Row& row : {Row{1000, {0, 1}}, Row{1001, {0, 1, 2}}, Row{28 + 132, {0}}}) {
    SCOPED_TRACE(row.tableSize);
    ScratchDir dir;
    TransferFixture f;
    // The table names the image "BOOT.BIN" while the file is boot.bin, yet the test expects the
    // mapping, so the match ignores case; system.bin has no entry and keeps kFailureValue.
    f.phone.SetPartitionTable(MakePitTable({{"BOOT.BIN", "BOOTLOADER", 4, 2}}, row.tableSize));
    DownloadSettings settings = TwoBinaries(dir);
    ASSERT_TRUE(f.BeginListed(settings));

    EXPECT_TRUE(f.session->GetPIT());
    EXPECT_EQ(f.window.Lines(),
              (std::vector<std::string>{Log("Get PIT for mapping.."), Log("Get PIT Transmission")}));
    const ImageEntry& boot = *f.session->Images(ROLE_BL)[0];
    EXPECT_EQ(boot.partitionId, 4);
    EXPECT_EQ(boot.deviceType, 2);
    EXPECT_STREQ(boot.partitionName, "BOOTLOADER");
    EXPECT_EQ(f.session->Images(ROLE_AP)[0]->partitionId, kFailureValue);
    f.Finish();
    std::vector<std::int32_t> asked;
    // The first data word of each block request is the block index.
    for (const auto& r : f.phone.RequestsOf(RQT_PIT, PIT_BLOCK)) asked.push_back(r.data[0]);
    EXPECT_EQ(asked, row.blocks);
    // Exactly one end request, whatever the number of blocks.
    EXPECT_EQ(f.phone.RequestsOf(RQT_PIT, PIT_END).size(), 1u);
  }
}

TEST(GetPit, EveryFailureEndsWithItsReport) {
  struct Row {
    const char* what;
    std::function<void(TransferPhone&)> setup;
    std::vector<std::string> lines;  // after "Get PIT for mapping.."
  };
  // Sizes 0, 27, -5 and 1048577 are refused before any transfer starts, so no "Get PIT
  // Transmission" line appears; 100 passes that check but is refused after reading, because two
  // entries do not fit.
  const Row rows[] = {
      {"size request rejected",
       [](TransferPhone& p) { p.AddFault({RQT_PIT, PIT_GET_SIZE, 0, TransferPhone::FaultKind::kReject}); },
       {kRejected, Log("RQT undefined Ack"), Fail(kNoPit, 7)}},
      {"size 0", [](TransferPhone& p) { p.SetPitSizeAnswer(0); },
       {Log("Partition table size 0 refused."), Fail(kNoPit, 7)}},
      {"size below a header", [](TransferPhone& p) { p.SetPitSizeAnswer(27); },
       {Log("Partition table size 27 refused."), Fail(kNoPit, 7)}},
      {"negative size", [](TransferPhone& p) { p.SetPitSizeAnswer(-5); },
       {Log("Partition table size -5 refused."), Fail(kNoPit, 7)}},
      {"size above 1 MiB", [](TransferPhone& p) { p.SetPitSizeAnswer((1 << 20) + 1); },
       {Log("Partition table size 1048577 refused."), Fail(kNoPit, 7)}},
      {"size that cuts the entries", [](TransferPhone& p) { p.SetPitSizeAnswer(100); },
       {Log("Get PIT Transmission"),
        Log("Partition table of 100 bytes does not hold its entries."), Fail(kNoPit, 7)}},
      {"hang-up during a block",
       [](TransferPhone& p) { p.AddFault({RQT_PIT, PIT_BLOCK, 0, TransferPhone::FaultKind::kHangUp}); },
       {Log("Get PIT Transmission"), Fail(kWriteFailed, 2), Log("DATA WRITE FAIL2")}},
      {"end rejected",
       [](TransferPhone& p) { p.AddFault({RQT_PIT, PIT_END, 0, TransferPhone::FaultKind::kReject, -3}); },
       {Log("Get PIT Transmission"), Fail("FAIL! (Erase)", -3, -1), kRejected,
        Log("RQT undefined Ack"), Log(kWriteFailed), Log("DATA WRITE FAIL3")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TransferFixture f;
    f.phone.SetPartitionTable(MakePitTable({{"a.bin", "A", 1}, {"b.bin", "B", 2}}));
    row.setup(f.phone);
    ASSERT_TRUE(f.Begin());
    EXPECT_FALSE(f.session->GetPIT());
    // Each row must produce exactly these log lines, in this order, after the opening line.
    EXPECT_EQ(f.window.Lines(), Joined({Log("Get PIT for mapping..")}, row.lines));
  }
}

TEST(GetPit, AnSmdContainerOutsideCpSkipsTheMapping) {
  // An SMD image under AP makes GetPIT succeed without asking for the table size and without
  // logging anything; under CP the table is still read.
  for (int role : {ROLE_AP, ROLE_CP}) {
    SCOPED_TRACE(role);
    ScratchDir dir;
    WritePatternFile(dir.Path("image.smd"), 4096);
    DownloadSettings settings;
    SelectRole(settings, role, dir.Path("image.smd"));
    TransferFixture f;
    f.phone.SetPartitionTable(MakePitTable({{"a.bin", "A", 1}}));
    ASSERT_TRUE(f.BeginListed(settings));
    EXPECT_TRUE(f.session->GetPIT());
    f.Finish();
    const bool read = role == ROLE_CP;
    EXPECT_EQ(f.phone.RequestsOf(RQT_PIT, PIT_GET_SIZE).size(), read ? 1u : 0u);
    EXPECT_EQ(f.window.Lines().empty(), !read);
  }
}

TEST(SetPit, UploadsTheChosenTableAndTheDeviceMapsFromIt) {
  ScratchDir dir;
  const auto table = MakePitTable({{"boot.bin", "BOOT", 21, 1}, {"system.bin", "SYSTEM", 22, 1}});
  WriteBytes(dir.Path("new.pit"), table);
  DownloadSettings settings = TwoBinaries(dir);
  settings.RePartition = 1;
  settings.PitPath = dir.Path("new.pit");

  TransferFixture f;
  // The phone starts with only OTHER, so ids 21 and 22 can come only from the uploaded table.
  f.phone.SetPartitionTable(MakePitTable({{"other.bin", "OTHER", 5}}));
  ASSERT_TRUE(f.BeginListed(settings));
  EXPECT_TRUE(f.session->SetPIT());
  // Lines(true) here also lists the progress message, which comes before the two log lines.
  EXPECT_EQ(f.window.Lines(true),
            (std::vector<std::string>{Line(UM_DOWNLOAD_PROGRESS, "Set Partition"),
                                      Log("Set PIT file.."), Log("DO NOT TURN OFF TARGET!!")}));
  EXPECT_TRUE(f.session->GetPIT());
  EXPECT_EQ(f.session->Images(ROLE_BL)[0]->partitionId, 21);
  EXPECT_EQ(f.session->Images(ROLE_AP)[0]->partitionId, 22);
  f.Finish();

  EXPECT_EQ(f.phone.UploadedTable(), table);
  EXPECT_TRUE(f.phone.Repartitioned());
  const auto size = static_cast<std::int32_t>(table.size());
  std::vector<std::pair<int, int>> pit;
  // The first data word is 0 on the upload's begin and the table size on its block and end; the
  // read-back then asks for the size, block 0 and the end.
  for (const auto& r : f.phone.Requests()) {
    if (r.id == RQT_PIT) pit.emplace_back(r.sub, r.data[0]);
  }
  EXPECT_EQ(pit, (std::vector<std::pair<int, int>>{
                     {PIT_SET_BEGIN, 0}, {PIT_BLOCK, size}, {PIT_END, size},  // upload
                     {PIT_GET_SIZE, 0}, {PIT_BLOCK, 0}, {PIT_END, 0}}));     // read-back
}

// With RePartition left unset, SetPIT reports success yet logs and sends nothing.
TEST(SetPit, SendsNothingWithoutRePartition) {
  TransferFixture f;
  ASSERT_TRUE(f.Begin());
  EXPECT_TRUE(f.session->SetPIT());
  EXPECT_TRUE(f.window.Lines(true).empty());
  f.Finish();
  EXPECT_TRUE(f.phone.RequestsOf(RQT_PIT, PIT_SET_BEGIN).empty());
}

TEST(SetPit, EveryFailureEndsWithItsReport) {
  const auto good = MakePitTable({{"a.bin", "A", 1}});
  // cut drops the last byte of a valid one-entry table (160 bytes down to 159); huge is an
  // entry-less table sized 1 MiB + 1.
  auto cut = good;
  cut.pop_back();
  auto huge = MakePitTable({}, (1 << 20) + 1);
  struct Row {
    const char* what;
    std::vector<unsigned char> file;  // empty with noFile: no PIT file chosen
    bool noFile;
    std::function<void(TransferPhone&)> setup;
    std::vector<std::string> lines;  // after the three opening reports
    bool sent;                       // whether the upload began
  };
  auto none = [](TransferPhone&) {};
  // The first four rows fail on local checks before any request goes out (sent is false); the rest
  // fail on the phone's answer to one request.
  const Row rows[] = {
      {"no PIT file chosen", {}, true, none,
       {Fail("Can't open the specified file. (Line: 2202)", 1)}, false},
      {"empty PIT file", {}, false, none,
       {Log("Partition table of 0 bytes at offset 0 is not usable."), Fail(kNoPit, 7)}, false},
      {"entries cut short", cut, false, none,
       {Log("Partition table of 159 bytes at offset 0 is not usable."), Fail(kNoPit, 7)}, false},
      {"over 1 MiB", huge, false, none,
       {Log("Partition table of 1048577 bytes at offset 0 is not usable."), Fail(kNoPit, 7)},
       false},
      {"begin rejected", good, false,
       [](TransferPhone& p) { p.AddFault({RQT_PIT, PIT_SET_BEGIN, 0, TransferPhone::FaultKind::kReject}); },
       {kRejected, Log("RQT undefined Ack"), Fail(kWriteFailed, 2)}, true},
      {"size rejected", good, false,
       [](TransferPhone& p) { p.AddFault({RQT_PIT, PIT_BLOCK, 0, TransferPhone::FaultKind::kReject}); },
       {kRejected, Log("RQT undefined Ack"), Fail(kWriteFailed, 2)}, true},
      {"re-partition rejected", good, false,
       [](TransferPhone& p) { p.AddFault({RQT_PIT, PIT_END, 0, TransferPhone::FaultKind::kReject, -4}); },
       {Fail("FAIL! (Write)", -4, -1), kRejected, Log("RQT undefined Ack"),
        Log("Re-Partition operation failed.")}, true},
      {"hang-up at re-partition", good, false,
       [](TransferPhone& p) { p.AddFault({RQT_PIT, PIT_END, 0, TransferPhone::FaultKind::kHangUp}); },
       {Log("RQT Read Fail"), Fail("Re-Partition operation failed.", 4)}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    DownloadSettings settings;
    settings.RePartition = 1;
    // PitPath is set only when the row has a file, so the first row runs with RePartition on but
    // no table chosen.
    if (!row.noFile) {
      WriteBytes(dir.Path("t.pit"), row.file);
      settings.PitPath = dir.Path("t.pit");
    }
    TransferFixture f;
    row.setup(f.phone);
    ASSERT_TRUE(f.Begin(settings));
    EXPECT_FALSE(f.session->SetPIT());
    EXPECT_EQ(f.window.Lines(), Joined({Log("Set PIT file.."), Log("DO NOT TURN OFF TARGET!!")}, row.lines));
    f.Finish();
    EXPECT_EQ(f.phone.RequestsOf(RQT_PIT, PIT_SET_BEGIN).size(), row.sent ? 1u : 0u);
  }
}

TEST(SetPit, SendsTheTableCarriedInsideAPackage) {
  ScratchDir dir;
  // The table, padded to 700 bytes, is packed into pkg.tar together with boot.bin; AP selects the
  // package, and neither PitPath nor RePartition is set.
  const auto table = MakePitTable({{"boot.bin", "BOOT", 3}}, 700);
  WriteBytes(dir.Path("layout.pit"), table);
  WritePatternFile(dir.Path("boot.bin"), 5000);
  const std::string command = "cd '" + dir.Path("") + "' && tar -cf pkg.tar boot.bin layout.pit";
  ASSERT_EQ(std::system(command.c_str()), 0);
  DownloadSettings settings;
  SelectRole(settings, ROLE_AP, dir.Path("pkg.tar"));

  {
    TransferFixture f;
    ASSERT_TRUE(f.BeginListed(settings));  // the listing switches re-partitioning on
    EXPECT_TRUE(f.session->SetPIT());
    f.Finish();
    EXPECT_EQ(f.phone.UploadedTable(), table);
    EXPECT_TRUE(f.phone.Repartitioned());
  }
  // The package gone between the listing and the upload: its own place number.
  TransferFixture f;
  ASSERT_TRUE(f.BeginListed(settings));
  // The listing already took place, so only the upload step itself finds the package missing.
  std::filesystem::remove(dir.Path("pkg.tar"));
  EXPECT_FALSE(f.session->SetPIT());
  EXPECT_EQ(f.window.Lines(),
            (std::vector<std::string>{Log("Set PIT file.."), Log("DO NOT TURN OFF TARGET!!"),
                                      Fail("Can't open the specified file. (Line: 2184)", 1)}));
}

}  // namespace
}  // namespace kivo
