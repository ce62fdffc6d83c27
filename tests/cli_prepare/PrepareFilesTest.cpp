// netkivo3-cli as a process: ".md5" packages are checked before anything starts (a
// bad one ends the program with exit code 2 before it listens), ".gz"/".tgz" files
// are decompressed next to themselves and replace the role's file (checked like a
// chosen file when the name then ends in "md5"), and Ctrl+C during a decompression
// cancels it the way the dialog's Cancel does, and with it the run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/ToolFiles.h"
#include "cli/ChildProcess.h"
#include "indicator/TempDir.h"

namespace kivo::test {
namespace {

constexpr unsigned kRunMs = 60000;

// The process whose working folder is cwd (each test's station runs in a folder of
// its own), or -1.
pid_t ProcessIn(const std::string& cwd) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::filesystem::read_symlink(entry.path() / "cwd", ignored) == cwd) {
      return static_cast<pid_t>(std::stol(name));
    }
  }
  return -1;
}

// Opens the pipe for writing once its reader has opened it; -1 after ms.
int OpenPipeWriter(const std::string& path, unsigned ms) {
  for (unsigned waited = 0; waited < ms; waited += 10) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    ::usleep(10000);
  }
  return -1;
}

class PrepareFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    ASSERT_TRUE(WriteBytes(dir.File("system.img"), SampleBytes(300000, 31)));
    ASSERT_TRUE(Shell(dir.File(""), "tar -cf AP.tar system.img && md5sum -t AP.tar >> AP.tar && "
                                    "mv AP.tar AP.tar.md5"));
  }
  // Runs the station over `args` until it gives up waiting for devices.
  std::vector<std::string> Cli(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {CLI_PATH, "--port", "0", "--max-wait", "1", "--results", "off"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  std::string Folder() const {
    std::string path = dir.File("");
    path.pop_back();  // the trailing slash
    return path;
  }

  TempDir dir;
};

TEST_F(PrepareFilesTest, Md5PackagesAreCheckedBeforeTheStationListens) {
  // The same package under another name: the trailer no longer sits where the name says.
  ASSERT_TRUE(Shell(dir.File(""), "cp AP.tar.md5 CSC.TAR.MD5"));
  const std::string checking =
      "<OSM> Enter CS for MD5..\n<OSM> Check MD5.. Do not unplug the cable..\n"
      "<OSM> Please wait..\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // expected at the start of stdout
  };
  const Case cases[] = {
      {"good package", {"--ap", "AP.tar.md5"}, 1,
       checking + "<OSM> Checking MD5 finished Sucessfully..\n<OSM> Leave CS..\n"
                  "<OSM> Listening on port"},
      {"bad package", {"--ap", "AP.tar.md5", "--csc", "CSC.TAR.MD5"}, 2,
       checking + "<OSM> Checking MD5 finished Sucessfully..\n<OSM> Leave CS..\n" + checking +
           "<OSM> MD5 hash value is invalid\n<OSM> CSC.TAR.MD5 is invalid.\n<OSM> End...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess cli(Cli(c.args), Folder());
    ASSERT_EQ(cli.Wait(kRunMs), c.exitCode) << cli.Out() << cli.Err();
    EXPECT_EQ(cli.Out().substr(0, c.out.size()), c.out) << cli.Out();
    if (c.exitCode == 2) {
      EXPECT_EQ(cli.Out(), c.out) << "nothing after the failed check";
      EXPECT_NE(cli.Err().find("md5 error! Binary is invalid\n"), std::string::npos) << cli.Err();
    }
  }
}

TEST_F(PrepareFilesTest, CompressedFilesAreDecompressedNextToThemselves) {
  ASSERT_TRUE(Shell(dir.File(""), "gzip -c AP.tar.md5 > AP.TGZ && gzip -c system.img > modem.bin.gz"));
  ChildProcess cli(Cli({"--ap", "AP.TGZ", "--cp", "modem.bin.gz"}), Folder());
  ASSERT_EQ(cli.Wait(kRunMs), 1) << cli.Out() << cli.Err();

  const std::string out = cli.Out();
  EXPECT_NE(out.find("gunzip AP.TGZ\n"), std::string::npos) << out;
  EXPECT_NE(out.find("gunzip AP.TGZ 100%\n"), std::string::npos) << out;
  EXPECT_NE(out.find("gunzip modem.bin.gz 100%\n"), std::string::npos) << out;
  EXPECT_LT(out.find("gunzip modem.bin.gz 100%"), out.find("<OSM> Listening on port")) << out;
  EXPECT_FALSE(Exists(dir.File("AP.TGZ")));
  EXPECT_FALSE(Exists(dir.File("modem.bin.gz")));
  EXPECT_TRUE(SameBytes(ReadBytes(dir.File("AP.tar")), ReadBytes(dir.File("AP.tar.md5"))));
  EXPECT_TRUE(SameBytes(ReadBytes(dir.File("modem.bin")), ReadBytes(dir.File("system.img"))));
}

TEST_F(PrepareFilesTest, ADecompressedMd5PackageIsCheckedBeforeTheStationListens) {
  ASSERT_TRUE(Shell(dir.File(""), "gzip AP.tar.md5"));
  ChildProcess cli(Cli({"--ap", "AP.tar.md5.gz"}), Folder());
  ASSERT_EQ(cli.Wait(kRunMs), 1) << cli.Out() << cli.Err();
  const std::string out = cli.Out();
  const std::size_t checked = out.find("gunzip AP.tar.md5.gz 100%\n<OSM> Enter CS for MD5..\n");
  EXPECT_NE(checked, std::string::npos) << out;
  EXPECT_LT(checked, out.find("<OSM> Checking MD5 finished Sucessfully..\n")) << out;
  EXPECT_LT(out.find("<OSM> Checking MD5 finished Sucessfully..\n"),
            out.find("<OSM> Listening on port")) << out;
}

// The compressed file is a pipe fed by the test, so that Ctrl+C certainly arrives
// while the first member is being decoded. The role would be left with a file the
// sessions cannot read: the run is refused.
TEST_F(PrepareFilesTest, CtrlCCancelsTheDecompressionAndTheRun) {
  ASSERT_TRUE(Shell(dir.File(""), "gzip -1 -c system.img > first && gzip -c system.img > second "
                                  "&& mkfifo AP.tar.gz"));
  const std::string first = ReadBytes(dir.File("first"));
  const std::string second = ReadBytes(dir.File("second"));
  ASSERT_GT(first.size(), 65536u);

  ChildProcess cli(Cli({"--ap", "AP.tar.gz"}), Folder());
  int fd = OpenPipeWriter(dir.File("AP.tar.gz"), kRunMs);
  ASSERT_GE(fd, 0) << cli.Out() << cli.Err();
  ASSERT_TRUE(WriteAllBytes(fd, first.substr(0, 32768)));
  ASSERT_TRUE(cli.WaitForOutput("gunzip AP.tar.gz 100%", kRunMs)) << cli.Out() << cli.Err();
  const pid_t station = ProcessIn(Folder());
  ASSERT_GT(station, 0);
  ASSERT_EQ(::kill(station, SIGINT), 0);
  ASSERT_TRUE(cli.WaitForOutput("canceling after the current member", kRunMs)) << cli.Out();
  sighandler_t oldPipe = ::signal(SIGPIPE, SIG_IGN);  // the station stops reading early
  WriteAllBytes(fd, first.substr(32768) + second);
  ::close(fd);
  ::signal(SIGPIPE, oldPipe);

  ASSERT_EQ(cli.Wait(kRunMs), 2) << cli.Out() << cli.Err();
  EXPECT_NE(cli.Out().find("<OSM> gunzip canceled ...\n"), std::string::npos) << cli.Out();
  EXPECT_EQ(cli.Out().find("<OSM> Listening on port"), std::string::npos) << cli.Out();
  EXPECT_NE(cli.Err().find("netkivo3-cli: the AP file AP.tar.gz was not decompressed: cancelled\n"),
            std::string::npos)
      << cli.Err();
  EXPECT_NE(cli.Err().find("gun internal error--aborting\n"), std::string::npos) << cli.Err();
  EXPECT_FALSE(Exists(dir.File("AP.tar")));
}

}  // namespace
}  // namespace kivo::test
