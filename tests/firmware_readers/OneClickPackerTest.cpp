// The one-click packer: what it refuses, and the 32-bit limit of its layout.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PackLayout.h"
#include "PackageWorkspace.h"
#include "session/OneClickTrailer.h"

namespace kivo::test {
namespace {

// The packer and probe executables come from build-time macros.
const std::string kPacker = KIVO_ONECLICK_PACKER;
const std::string kProbe = KIVO_ONECLICK_PROBE;

// The packer's exit status, plus everything it wrote to stderr.
struct PackRun {
  int status;
  std::string err;
};

// Runs the packer on the probe program with args, output "out" in the workspace.
PackRun Pack(PackageWorkspace& ws, const std::string& args, const std::string& program = kProbe) {
  // The command runs from the workspace, so relative file names in args and the output "out"
  // resolve there. stderr goes to packer.err and is read back once the packer has finished.
  const std::string err = ws.Path("packer.err");
  const int status = RunShell("cd '" + ws.Path("") + "' && '" + kPacker + "' '" + program +
                              "' -o out " + args + " 2> '" + err + "'");
  return {status, ReadBytes(err)};
}

// The help output must mention each option by name. The probe must also accept --help and exit 0,
// since the other tests pack it as a program.
TEST(OneClickPacker, HelpNamesEveryOption) {
  PackageWorkspace ws;
  const std::string out = ws.Path("help");
  ASSERT_EQ(RunShell("'" + kPacker + "' --help > '" + out + "'"), 0);
  const std::string help = ReadBytes(out);
  for (const char* option : {"--bl", "--ap", "--cp", "--csc", "--ums", "--pit", "--repartition",
                             "--auto-reboot", "--efs-clear", "--boot-update", "--output"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(RunShell("'" + kProbe + "' --help > /dev/null"), 0);
}

// The 4 GiB input is sparse, so the refusal must come from sizes alone. The run must exit 1, say
// "4 GiB", and leave neither out nor out.partial behind.
TEST(OneClickPacker, RefusesAnOutputOfFourGiB) {
  PackageWorkspace ws;
  // Sparse: the packer must refuse from the sizes, before it copies anything.
  ws.MakeSparse("huge.bin", 4ull << 30);
  const PackRun run = Pack(ws, "--cp huge.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("4 GiB"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(ws.Path("out")));
  EXPECT_FALSE(std::filesystem::exists(ws.Path("out.partial")));
}

// room is whatever is left of kMaxPackedSize after a 1000-byte program and the trailer. Files are
// placed one after another from the end of the program: file 1 at 1000, empty file 2 taking no
// space, file 3 at 1000 + room - 100.
TEST(OneClickPacker, LayoutStopsOneByteBelowFourGiB) {
  using oneclick::PlanLayout;
  const std::uint64_t program = 1000;
  const std::uint64_t room = oneclick::kMaxPackedSize - program - OneClickTrailer::kSize;
  oneclick::PackLayout layout;
  std::string error;
  ASSERT_TRUE(PlanLayout(program, {0, room - 100, 0, 100, 0}, 0, &layout, &error));
  EXPECT_EQ(layout.fileOffset[1], program);
  EXPECT_EQ(layout.fileOffset[3], program + room - 100);
  // Program, files and trailer fill the layout exactly: program + room + kSize = kMaxPackedSize,
  // and the test holds that to 0xFFFFFFFF.
  EXPECT_EQ(layout.total, 0xFFFFFFFFull);
  // The same files with 1 instead of 0 as the third argument no longer fit.
  EXPECT_FALSE(PlanLayout(program, {0, room - 100, 0, 100, 0}, 1, &layout, &error));
  // Sizes of ~0 would wrap a 64-bit sum, yet the plan must still be refused with the 4 GiB
  // message.
  EXPECT_FALSE(PlanLayout(program, {~0ull, ~0ull, 0, 0, 0}, 0, &layout, &error));
  EXPECT_NE(error.find("4 GiB"), std::string::npos);
}

// prepare may be null, in which case the workspace starts empty. status is the exit code the
// packer must return, and message a substring its stderr must contain.
struct RefusalCase {
  const char* name;
  void (*prepare)(PackageWorkspace& ws);
  const char* args;
  int status;
  const char* message;
  const char* program = nullptr;  // in the workspace; the probe when not given
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// Every refusal is checked the same way: the expected status, the reason on stderr, and no out or
// out.partial left in the workspace.
TEST_P(Refusal, WritesNothingAndSaysWhy) {
  const RefusalCase& c = GetParam();
  PackageWorkspace ws;
  if (c.prepare) c.prepare(ws);
  const PackRun run = Pack(ws, c.args, c.program ? ws.Path(c.program) : kProbe);
  EXPECT_EQ(run.status, c.status);
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(ws.Path("out")));
  EXPECT_FALSE(std::filesystem::exists(ws.Path("out.partial")));
}

// Builds AP.tar, a GNU tar holding a single 1000-byte boot.img.
void BootTar(PackageWorkspace& ws) {
  ws.MakeFile("boot.img", 1000);
  ws.Tar("AP.tar", "gnu", {"boot.img"});
}

// Status 1 marks input the packer rejects; status 2 marks a bad command line. Md5Mismatch flips
// one bit at byte 600, inside boot.img's data, which starts after the 512-byte header, so the MD5
// check fails. AlreadyOneClick packs the probe into "packed" first, then offers that file as the
// program.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusal,
    ::testing::Values(
        RefusalCase{"MissingFile", nullptr, "--ap AP.tar", 1, "AP.tar: cannot be opened"},
        RefusalCase{"EmptyFile", [](PackageWorkspace& ws) { ws.WriteBytes("modem.bin", ""); },
                    "--cp modem.bin", 1, "modem.bin: is empty"},
        RefusalCase{"LongRawName",
                    [](PackageWorkspace& ws) { ws.MakeFile(std::string(28, 'm') + ".bin", 10); },
                    "--cp mmmmmmmmmmmmmmmmmmmmmmmmmmmm.bin", 1, "at most 31 characters"},
        RefusalCase{"SingleImageWithMd5",
                    [](PackageWorkspace& ws) {
                      ws.MakeFile("modem.bin", 10);
                      ws.Md5Package("modem.bin");
                    },
                    "--cp modem.bin.md5", 1, "only tar packages with MD5 trailer"},
        RefusalCase{"Md5Mismatch",
                    [](PackageWorkspace& ws) {
                      BootTar(ws);
                      std::string package = ReadBytes(ws.Md5Package("AP.tar"));
                      package[600] ^= 1;
                      ws.WriteBytes("AP.tar.md5", package);
                    },
                    "--ap AP.tar.md5", 1, "the MD5 trailer does not match"},
        RefusalCase{"BrokenTar",
                    [](PackageWorkspace& ws) {
                      ws.MakeFile(std::string(40, 'n'), 10);
                      ws.Tar("AP.tar", "ustar", {std::string(40, 'n')});
                    },
                    "--ap AP.tar", 1, "an entry name is longer than 31 characters"},
        RefusalCase{"RePartitionWithoutTable", BootTar, "--ap AP.tar --repartition", 1,
                    "--repartition needs a partition table"},
        RefusalCase{"AlreadyOneClick",
                    [](PackageWorkspace& ws) {
                      BootTar(ws);
                      RunShell("cd '" + ws.Path("") + "' && '" + kPacker + "' '" + kProbe +
                               "' -o packed --ap AP.tar");
                    },
                    "--ap AP.tar", 1, "packed: is already a one-click executable", "packed"},
        RefusalCase{"UnknownOption", nullptr, "--xp x.tar", 2, "unknown option --xp"},
        RefusalCase{"OptionWithoutFile", nullptr, "--ap", 2, "--ap needs a file"}),
    [](const auto& info) { return std::string(info.param.name); });

// A table given with --pit but without --repartition is still embedded, and the packer exits 0
// with a warning.
TEST(OneClickPacker, WarnsWhenAnEmbeddedTableIsNeverSent) {
  PackageWorkspace ws;
  BootTar(ws);
  ws.MakeFile("layout.pit", 500);
  const PackRun run = Pack(ws, "--ap AP.tar --pit layout.pit");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("warning: layout.pit is embedded but not sent"), std::string::npos)
      << run.err;
  // The table follows the files; the trailer's first two words point at it.
  const std::string out = ReadBytes(ws.Path("out"));
  const std::string trailer = out.substr(out.size() - OneClickTrailer::kSize);
  // The 500-byte table sits right in front of the trailer. Trailer word 0 holds its offset,
  // little-endian, and word 1 holds its size.
  const std::uint64_t pitAt = out.size() - OneClickTrailer::kSize - 500;
  EXPECT_EQ(protocol::GetLe32(trailer.data()), static_cast<std::int32_t>(pitAt));
  EXPECT_EQ(protocol::GetLe32(trailer.data() + 4), 500);
  EXPECT_EQ(out.substr(pitAt, 500), ReadBytes(ws.Path("layout.pit")));
}

}  // namespace
}  // namespace kivo::test
