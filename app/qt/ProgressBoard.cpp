/*
 * Keeps pending progress in a vector in first-report order, with a map from socket to vector
 * index. Take and Clear always reset both together.
 */
#include "app/qt/ProgressBoard.h"

namespace kivo::gui {

void ProgressBoard::Store(int socket, std::uint64_t done, const char* text) {
  // try_emplace stores the next index only for a new socket; an existing socket keeps its index,
  // and its entry is overwritten.
  auto [it, inserted] = m_index.try_emplace(socket, m_pending.size());
  if (inserted) m_pending.push_back(Entry{socket, 0, {}});
  Entry& entry = m_pending[it->second];
  entry.done = done;
  if (entry.text != text) entry.text = text;  // the same text every packet: no copy
}

std::vector<ProgressBoard::Entry> ProgressBoard::Take() {
  std::vector<Entry> taken;
  taken.swap(m_pending);
  m_index.clear();
  return taken;
}

void ProgressBoard::Clear() {
  m_pending.clear();
  m_index.clear();
}

}  // namespace kivo::gui
