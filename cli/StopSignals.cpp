/*
 * Sends SIGINT and SIGTERM to a callback on a dedicated thread. Block masks them in the calling
 * thread, and threads created later inherit that mask. Watch then takes them synchronously.
 */
#include "cli/StopSignals.h"

#include <signal.h>

#include <ctime>

namespace kivo::cli {
namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void StopSignals::Block() {
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(std::function<void()> onSignal)
    : m_onSignal(std::move(onSignal)), m_thread([this] { Watch(); }) {}

StopSignals::~StopSignals() {
  m_bStop.store(true);
  m_thread.join();
}

void StopSignals::Watch() {
  const sigset_t set = StopSet();
  const timespec tick{0, 200 * 1000 * 1000};  // looks at the stop flag this often
  while (!m_bStop.load()) {
    // A timeout returns -1, so only a signal actually taken calls back. The 200 ms tick bounds the
    // destructor's join.
    if (sigtimedwait(&set, nullptr, &tick) > 0) m_onSignal();
  }
}

}  // namespace kivo::cli
