// Where progress reports wait for the screen. Workers report progress after every
// packet; the window handles that message in place (on the worker, under the window
// lock) by storing the numbers here, and the GUI thread takes them a few dozen
// times a second, and before every other report, to draw them.
//
// Store and Take must be called under the window lock; Store from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kivo::gui {

class ProgressBoard {
 public:
  struct Entry {
    int socket = -1;
    std::uint64_t done = 0;
    std::string text;
  };

  // Keeps the latest progress of socket; a later report replaces an earlier one.
  void Store(int socket, std::uint64_t done, const char* text);
  // The progress stored since the last Take, one entry per socket, in the order the
  // sockets first reported.
  std::vector<Entry> Take();
  void Clear();

 private:
  std::map<int, std::size_t> m_index;  // socket -> position in m_pending
  std::vector<Entry> m_pending;
};

}  // namespace kivo::gui
