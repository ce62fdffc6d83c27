// Cuts the byte stream a station sends into 8-byte indicator frames. A frame starts
// at ':'; bytes before one are skipped and counted. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "indicator/IndicatorFrame.h"

namespace kivo::sim {

class FrameSplitter {
 public:
  using FrameSink = std::function<void(const IndicatorFrame& frame)>;

  // Calls onFrame for every frame that the bytes complete, in order.
  void Feed(const std::uint8_t* data, std::size_t length, const FrameSink& onFrame);

  std::uint64_t Skipped() const { return m_nSkipped; }
  std::size_t Pending() const { return m_nHave; }  // bytes of an unfinished frame

 private:
  IndicatorFrame m_frame{};
  std::size_t m_nHave = 0;
  std::uint64_t m_nSkipped = 0;
};

}  // namespace kivo::sim
