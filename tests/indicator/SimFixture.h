// The simulated controller, started in-process, and a pause seam paced by it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SimController.h"
#include "indicator/CThreadMdlControl.h"

namespace kivo::test {

struct StartedSim {
  explicit StartedSim(sim::SimSettings settings = {}) : sim(settings) {
    std::string err;
    ok = sim.Start(&err);
    EXPECT_TRUE(ok) << err;
  }
  sim::SimController sim;
  bool ok = false;
};

// Pauses are recorded instead of slept. The pause after each frame waits until the
// simulation has handled that frame and its reply (if any) is readable, so the reply
// polls that follow see exactly what a prompt controller would have sent, however
// busy the machine is. Pauses run under the indicator lock, which guards the fields.
class SimPacer {
 public:
  explicit SimPacer(sim::SimController& sim) : m_sim(sim) {}

  CThreadMdlControl::Pause Pause() {
    return [this](std::uint32_t ms) {
      m_pauses.push_back(ms);
      if (ms == CThreadMdlControl::kReplyWaitMs) {
        EXPECT_TRUE(m_sim.WaitAnswered(++m_nFrames, kSimWaitMs));
      }
    };
  }

  // Pauses since the last call.
  std::vector<std::uint32_t> TakePauses() {
    std::vector<std::uint32_t> taken;
    taken.swap(m_pauses);
    return taken;
  }

 private:
  static constexpr std::uint32_t kSimWaitMs = 10000;

  sim::SimController& m_sim;
  std::vector<std::uint32_t> m_pauses;
  std::size_t m_nFrames = 0;
};

}  // namespace kivo::test
