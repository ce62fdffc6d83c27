/*
 * Resolves the running executable from /proc/self/exe unless a test has set an override, which is
 * read and written under g_overrideLock.
 */
#include "platform/SelfPath.h"

#include <unistd.h>

#include <vector>

#include "platform/ThreadSafety.h"

namespace platform {
namespace {

Mutex g_overrideLock;
std::string g_override GUARDED_BY(g_overrideLock);

}  // namespace

std::string ExecutablePath() {
  {
    MutexLock lock(g_overrideLock);
    if (!g_override.empty()) return g_override;
  }
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink adds no NUL and truncates silently, so a result that fills the buffer is retried
    // with double the size, up to 1 MiB.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    if (buffer.size() >= (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

void OverrideExecutablePath(const std::string& path) {
  MutexLock lock(g_overrideLock);
  g_override = path;
}

}  // namespace platform
