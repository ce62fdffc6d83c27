/*
 * Gathers bytes from a ':' onward into one reused fixed-size frame and hands each full frame to
 * the sink; stray bytes between frames are only counted.
 */
#include "FrameSplitter.h"

namespace kivo::sim {

void FrameSplitter::Feed(const std::uint8_t* data, std::size_t length, const FrameSink& onFrame) {
  for (std::size_t i = 0; i < length; ++i) {
    if (m_nHave == 0 && data[i] != ':') {
      ++m_nSkipped;
      continue;
    }
    m_frame[m_nHave++] = data[i];
    if (m_nHave == m_frame.size()) {
      m_nHave = 0;
      onFrame(m_frame);
    }
  }
}

}  // namespace kivo::sim
