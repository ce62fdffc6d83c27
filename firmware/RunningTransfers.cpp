/*
 * Each instance raises one process-wide atomic counter when constructed and lowers it when
 * destroyed; Count reads the current value.
 */
#include "firmware/RunningTransfers.h"

#include <atomic>

namespace kivo {
namespace {

std::atomic<int> g_running{0};

}  // namespace

RunningTransfers::RunningTransfers() { g_running.fetch_add(1, std::memory_order_relaxed); }

RunningTransfers::~RunningTransfers() { g_running.fetch_sub(1, std::memory_order_relaxed); }

int RunningTransfers::Count() { return g_running.load(std::memory_order_relaxed); }

}  // namespace kivo
