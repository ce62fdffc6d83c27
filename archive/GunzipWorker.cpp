#include "archive/GunzipWorker.h"

#include "archive/Decompress.h"
#include "archive/DecompressCancel.h"
#include "archive/GunzipMessages.h"
#include "platform/Clock.h"

namespace kivo {
namespace {

constexpr unsigned kCancelLookMs = 100;

}  // namespace

int DecompressThreadProc(const std::string& inPath, const std::string& outPath,
                         platform::Window* window) {
  std::unique_ptr<GunzipContext> ctx = GunzipContext::Create();
  if (!ctx || !ctx->BeginInflate()) return 0;
  ctx->progressTarget = window;
  DecompressFile(*ctx, inPath.c_str(), outPath.c_str());  // it reports on stderr
  ctx->EndInflate();
  if (window != nullptr) window->Post(UM_GUNZIP, kGunzipFinished, 1);
  return 1;
}

CGunzipWorker::~CGunzipWorker() {
  if (m_thread.joinable()) m_thread.join();
}

bool CGunzipWorker::Start(std::string inPath, std::string outPath, platform::Window* window) {
  if (m_thread.joinable()) return false;
  m_nExitCode.store(kStillActive);
  // Cleared before the thread exists, so that a Cancel right after Start is not lost.
  DecompressCancel.store(0);
  m_thread = std::thread([this, in = std::move(inPath), out = std::move(outPath), window] {
    m_nExitCode.store(DecompressThreadProc(in, out, window));
  });
  return true;
}

void CGunzipWorker::CancelAndWait(const std::function<void(unsigned ms)>& pump) {
  DecompressCancel.store(1);
  while (m_thread.joinable() && m_nExitCode.load() == kStillActive) {
    if (pump) {
      pump(kCancelLookMs);
    } else {
      platform::SleepMs(kCancelLookMs);
    }
  }
  if (m_thread.joinable()) m_thread.join();
  DecompressCancel.store(0);
}

}  // namespace kivo
