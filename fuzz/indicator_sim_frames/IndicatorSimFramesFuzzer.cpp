// Feeds arbitrary station bytes to the simulated controller's frame splitter, whole
// and cut in two, and describes every frame: the frames must not depend on how the
// bytes were cut, and each one must start with ':'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FrameSplitter.h"
#include "SimController.h"

namespace {

std::vector<std::string> Split(const std::uint8_t* data, std::size_t size, std::size_t cut) {
  kivo::sim::FrameSplitter splitter;
  std::vector<std::string> lines;
  auto onFrame = [&](const kivo::IndicatorFrame& frame) {
    if (frame[0] != ':') std::abort();
    lines.push_back(kivo::sim::DescribeFrame(frame));
  };
  splitter.Feed(data, cut, onFrame);
  splitter.Feed(data + cut, size - cut, onFrame);
  if (splitter.Skipped() + lines.size() * kivo::kIndicatorFrameSize + splitter.Pending() != size) {
    std::abort();
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cut = data[0] % size;
  if (Split(data, size, 0) != Split(data, size, cut)) std::abort();
  return 0;
}
