// The worker of the decompression window, shared by the Qt dialog and the console.
//
// DecompressThreadProc decompresses one file: it prepares the inflater, runs
// DecompressFile and returns its outcome. On the way it sends UM_GUNZIP
// kGunzipProgress synchronously to the window, so the window's owner thread must keep
// serving messages while it runs.
//
// CGunzipWorker owns the thread that runs it. When the thread function has returned,
// the worker keeps its outcome (Outcome()) and posts UM_GUNZIP kGunzipFinished
// (lParam 1) to the window; a front end that receives it reads Outcome() and uses
// the output only when it succeeded, otherwise shows the outcome's reason. Start
// clears DecompressCancel before the thread exists. Use it from one thread (the
// window's owner); the destructor waits for the thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "archive/DecompressOutcome.h"
#include "platform/Window.h"

namespace kivo {

// kFailed with "gun out of memory error--aborting" (also on stderr) when the
// inflater cannot be prepared; nothing is touched then.
[[nodiscard]] DecompressOutcome DecompressThreadProc(const std::string& inPath, const std::string& outPath,
                                       platform::Window* window);

class CGunzipWorker {
 public:
  // The exit code while the thread runs; 1 once it has ended.
  static constexpr int kStillActive = 259;

  CGunzipWorker() = default;
  ~CGunzipWorker();
  CGunzipWorker(const CGunzipWorker&) = delete;
  CGunzipWorker& operator=(const CGunzipWorker&) = delete;

  // Clears DecompressCancel and starts DecompressThreadProc on a new thread; false
  // when one was started already.
  [[nodiscard]] bool Start(std::string inPath, std::string outPath, platform::Window* window);
  // A thread was started and has not been joined yet.
  bool Started() const { return m_thread.joinable(); }
  // kStillActive until the thread function has returned and its outcome is kept.
  int ExitCode() const { return m_nExitCode.load(); }
  // The thread function has returned (also after the thread was joined).
  bool Ended() const { return ExitCode() != kStillActive; }

  // What the decompression came to. Read it only once Ended() (for example on
  // kGunzipFinished, or after CancelAndWait): until then it says kFailed, "not
  // finished". After a cancel it may still say kSucceeded when the last member had
  // been decoded before the cancel was seen; the output is then complete.
  const DecompressOutcome& Outcome() const;

  // The window's Cancel: sets DecompressCancel, then waits for the thread to end,
  // calling pump(100) between looks so that the caller keeps serving the progress
  // the worker sends meanwhile (or sleeping when pump is empty); then clears
  // DecompressCancel. Returns at once when no thread was started. The decoder stops only
  // before its next gzip member, so this waits for the member being decoded.
  void CancelAndWait(const std::function<void(unsigned ms)>& pump);

 private:
  std::thread m_thread;
  DecompressOutcome m_outcome;  // written by the thread before m_nExitCode changes
  std::atomic<int> m_nExitCode{kStillActive};
};

}  // namespace kivo
