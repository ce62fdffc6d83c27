// The anchor of the throughput benchmark: pairs on loopback TCP that move data
// stop-and-wait, as the protocol does but with nothing else: a client thread sends a
// packet, a server process reads it whole and answers 8 bytes. Call it while the
// calling process runs no other thread (the servers are forked).
#pragma once

#include <cstdint>

namespace bench {

// Seconds for pairs pairs, each moving bytesPerPair (a multiple of packet) in
// packets of packet bytes; a negative value on failure. Pair i starts i * staggerMs
// after the first, as a station starts its workers one after another; the time runs
// from the first pair's start to the last pair's end.
//
// With imageFd -1 every packet is the same buffer, which stays in the processor's
// cache. With an open file of at least bytesPerPair bytes, each pair sends the
// file's bytes from its start instead, one sendfile per packet, as a station must:
// the pairs then move as many distinct bytes as the station does.
double RunRawPairs(int pairs, std::uint32_t packet, std::uint64_t bytesPerPair,
                   unsigned staggerMs = 0, int imageFd = -1);

}  // namespace bench
