/*
 * Drives CThreadMdlControl against a simulated indicator behind a pty. PacedControl points the
 * control at the simulation's slave device, and its pacer records the pauses the control asks for.
 * The tests check that the first command sends a probe, which frames and pauses follow each kind
 * of probe answer, how many polls a command waits for, that a port missing at first is opened once
 * it appears, and that bad arguments or an empty port send nothing. One test runs commands from
 * several threads; they must share one probe, keep their frames intact, and release the port when
 * the control is destroyed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "SimController.h"
#include "SimFixture.h"
#include "TempDir.h"
#include "indicator/CComm.h"
#include "indicator/CThreadMdlControl.h"

namespace kivo {
namespace {

using sim::CommandAnswer;
using sim::ProbeAnswer;
using sim::SimController;
using sim::SimSettings;

const char kProbeLine[] = ":S1VER? EA";

// A controller paced by the simulation it talks to.
struct PacedControl {
  // Members are built in declaration order, so pacer exists before pacer.Pause() is handed to
  // control. Swapping the two fields would pass in a pause from a pacer not yet built.
  explicit PacedControl(SimController& sim) : pacer(sim), control(pacer.Pause()) {
    control.SetPort(sim.SlavePath());
  }
  // Each call returns only the pauses recorded since the previous call, as the {15} expected after
  // the second command shows.
  std::vector<std::uint32_t> TakePauses() { return pacer.TakePauses(); }

  test::SimPacer pacer;
  CThreadMdlControl control;
};

using Started = test::StartedSim;

TEST(IndicatorController, ProbeOutcomes) {
  // First command: started at position 2 (it triggers the probe); then failed at 2.
  struct Case {
    const char* name;
    ProbeAnswer probe;
    CommandAnswer reply;
    bool firstSent;
    bool firstResult;
    bool secondResult;
  };
  // A version answer to the probe lets the first command go out. A wrong or silent probe answer
  // keeps it back and makes it fail, yet the second command is still sent and succeeds if the
  // indicator echoes.
  const Case cases[] = {
      {"version, echo", ProbeAnswer::kVersion, CommandAnswer::kEcho, true, true, true},
      {"version, silent", ProbeAnswer::kVersion, CommandAnswer::kSilent, true, false, false},
      {"wrong, echo", ProbeAnswer::kWrong, CommandAnswer::kEcho, false, false, true},
      {"silent, echo", ProbeAnswer::kSilent, CommandAnswer::kEcho, false, false, true},
      {"silent, silent", ProbeAnswer::kSilent, CommandAnswer::kSilent, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Started started({c.probe, c.reply});
    ASSERT_TRUE(started.ok);
    PacedControl paced(started.sim);
    CThreadMdlControl& control = paced.control;

    EXPECT_EQ(control.IndicatorCommand(1, 2), c.firstResult);
    std::vector<std::string> frames = {kProbeLine};
    // The probe always goes out first; the command frame follows it only after a version answer.
    if (c.firstSent) frames.push_back(":S2ADST EB");
    EXPECT_EQ(started.sim.Frames(), frames);
    // The first call asks for pauses of 200 and 15, plus one more 15 when the command is actually
    // sent.
    std::vector<std::uint32_t> pauses = {200, 15};
    if (c.firstSent) pauses.push_back(15);
    EXPECT_EQ(paced.TakePauses(), pauses);
    EXPECT_TRUE(control.IsOpen()) << "the port stays open whatever the probe said";

    // Later commands go out without a probe; a caller waits for one pause and the
    // ten polls at most, even when nothing answers.
    std::uint64_t pollsBefore = control.PollCount();
    EXPECT_EQ(control.IndicatorCommand(3, 2), c.secondResult);
    frames.push_back(":S2ADNG D9");
    EXPECT_EQ(started.sim.Frames(), frames);
    EXPECT_EQ(paced.TakePauses(), std::vector<std::uint32_t>{15});
    // An echoed reply ends polling early, after 1 to 10 polls; a silent indicator uses all ten.
    std::uint64_t polls = control.PollCount() - pollsBefore;
    if (c.secondResult) {
      EXPECT_GE(polls, 1u);
      EXPECT_LE(polls, 10u);
    } else {
      EXPECT_EQ(polls, 10u);
    }
  }
}

TEST(IndicatorController, RetriesAPortThatCouldNotBeOpened) {
  Started started;
  ASSERT_TRUE(started.ok);
  test::TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string link = dir.File("indicator");

  PacedControl paced(started.sim);
  paced.control.SetPort(link);
  // The path does not exist yet, so the open fails before any pause or frame.
  EXPECT_FALSE(paced.control.IndicatorCommand(1, 1));
  EXPECT_FALSE(paced.control.IsOpen());
  EXPECT_TRUE(paced.TakePauses().empty());

  // The device appears; the next command opens, probes and is sent.
  ASSERT_EQ(symlink(started.sim.SlavePath().c_str(), link.c_str()), 0);
  EXPECT_TRUE(paced.control.IndicatorCommand(2, 1));
  // The probe is sent on this first successful open. ":S1ADOK DD" is kind 2 at position 1.
  EXPECT_EQ(started.sim.Frames(), (std::vector<std::string>{kProbeLine, ":S1ADOK DD"}));
}

TEST(IndicatorController, SendsNothingWithoutPortOrForBadArguments) {
  Started started;
  ASSERT_TRUE(started.ok);
  {
    PacedControl paced(started.sim);
    // Kinds outside 1 to 3 and positions outside 1 to 8 are refused without opening the port; {2,
    // 9} is refused for its position.
    const std::pair<int, int> bad[] = {{0, 1}, {4, 1}, {1, 0}, {2, 9}};
    for (auto [kind, position] : bad) {
      EXPECT_FALSE(paced.control.IndicatorCommand(kind, position)) << kind << "," << position;
    }
    EXPECT_FALSE(paced.control.IsOpen());

    // An empty port name means no port, so neither commands nor EnsureIndicator open anything.
    paced.control.SetPort("");
    EXPECT_FALSE(paced.control.IndicatorCommand(1, 1));
    EXPECT_FALSE(paced.control.EnsureIndicator());
    EXPECT_FALSE(paced.control.IsOpen());
    EXPECT_TRUE(paced.TakePauses().empty());
  }
  // Checked after the control is destroyed: the simulation received no frame at all.
  EXPECT_TRUE(started.sim.Frames().empty());
}

TEST(IndicatorController, SerialisesCommandsFromSeveralThreads) {
  Started started;
  ASSERT_TRUE(started.ok);
  constexpr int kThreads = 4;
  constexpr int kRounds = 5;
  {
    PacedControl paced(started.sim);
    std::vector<std::thread> threads;
    std::vector<int> succeeded(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
      // Each thread uses its own position t+1 and cycles through kinds 1, 2, 3, 1, 2.
      threads.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          // Each thread writes only its own slot, which is read only after join.
          succeeded[t] += paced.control.IndicatorCommand(1 + round % 3, t + 1) ? 1 : 0;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(succeeded[t], kRounds) << "thread " << t;
  }
  // The controller is gone, and with it the port: it can be opened again.
  CComm again;
  // This open works only because destroying the control released the port, which a second CComm
  // cannot open while another holds it.
  EXPECT_TRUE(again.Open(started.sim.SlavePath(), CThreadMdlControl::kBaud));

  std::vector<std::string> frames = started.sim.Frames();
  // One probe in total, followed by 20 commands: the threads share the first open.
  ASSERT_EQ(frames.size(), 1u + kThreads * kRounds);
  EXPECT_EQ(frames[0], kProbeLine);
  std::map<char, int> perPosition;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    // No frame may carry the simulation's "bad-checksum" mark, so no two commands' bytes were
    // mixed together.
    EXPECT_EQ(frames[i].find("bad-checksum"), std::string::npos) << frames[i];
    // Index 2 is the position digit in ":S<position>...", and each of the four positions must
    // appear five times.
    ++perPosition[frames[i][2]];
  }
  EXPECT_EQ(perPosition, (std::map<char, int>{{'1', 5}, {'2', 5}, {'3', 5}, {'4', 5}}));
}

}  // namespace
}  // namespace kivo
