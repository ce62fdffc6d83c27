// The worker of the decompression window, shared by the Qt dialog and the console.
//
// DecompressThreadProc decompresses one file: it prepares the inflater, runs
// DecompressFile, and posts UM_GUNZIP kGunzipFinished (lParam 1) to the window.
// On the way it sends UM_GUNZIP kGunzipProgress synchronously to the window, so the
// window's owner thread must keep serving messages while it runs. When the inflater
// cannot be prepared it ends with 0 and posts nothing; otherwise it returns 1.
// CGunzipWorker::Start clears DecompressCancel before the thread exists.
//
// CGunzipWorker owns the thread that runs it. Use it from one thread (the window's
// owner); the destructor waits for the thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/Window.h"

namespace kivo {

int DecompressThreadProc(const std::string& inPath, const std::string& outPath,
                         platform::Window* window);

class CGunzipWorker {
 public:
  // The exit code while the thread runs.
  static constexpr int kStillActive = 259;

  CGunzipWorker() = default;
  ~CGunzipWorker();
  CGunzipWorker(const CGunzipWorker&) = delete;
  CGunzipWorker& operator=(const CGunzipWorker&) = delete;

  // Clears DecompressCancel and starts DecompressThreadProc on a new thread; false
  // when one was started already.
  bool Start(std::string inPath, std::string outPath, platform::Window* window);
  bool Started() const { return m_thread.joinable(); }
  // kStillActive until the thread function has returned, then its result.
  int ExitCode() const { return m_nExitCode.load(); }

  // The window's Cancel: sets DecompressCancel, then waits for the thread to end,
  // calling pump(100) between looks so that the caller keeps serving the progress
  // the worker sends meanwhile (or sleeping when pump is empty); then clears
  // DecompressCancel. Returns at once when no thread was started. The decoder stops only
  // before its next gzip member, so this waits for the member being decoded.
  void CancelAndWait(const std::function<void(unsigned ms)>& pump);

 private:
  std::thread m_thread;
  std::atomic<int> m_nExitCode{kStillActive};
};

}  // namespace kivo
