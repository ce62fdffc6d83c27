// Times a run's block transfers from the phones' side: each simulated phone's
// summary says when its blocks began and when it answered the last packet, on the
// monotonic clock all processes share. The span from the first phone's beginning to
// the last phone's end is what the raw pairs' time is set against; it leaves out the
// steps before and after the download (and their pauses), which the raw pairs do
// not have either.
#pragma once

#include <QString>
#include <vector>

namespace bench {

// Seconds from the earliest blocks_began_ns to the latest blocks_ended_ns of the
// summaries; negative when a summary cannot be read or has no blocks.
double BlockPhaseSeconds(const std::vector<QString>& summaryPaths);

}  // namespace bench
