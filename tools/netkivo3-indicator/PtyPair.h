// A pseudo-terminal standing in for a serial cable: the master is the simulated
// controller's end, the slave path is what the station opens as its port.
//
// The slave is also held open here, raw at 115200 8N1, so the master never sees a
// hang-up while the station closes and reopens the port. Not thread-safe except for
// SlaveWaiting; both ends close on destruction.
#pragma once

#include <cstddef>
#include <string>

namespace kivo::sim {

class PtyPair {
 public:
  PtyPair() = default;
  ~PtyPair();

  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // Creates the pair; false with a reason in *err.
  bool Open(std::string* err);

  int Master() const { return m_master; }
  const std::string& SlavePath() const { return m_slavePath; }

  // Bytes written by the master that the slave side has not read yet.
  std::size_t SlaveWaiting() const;

 private:
  int m_master = -1;
  int m_slave = -1;
  std::string m_slavePath;
};

}  // namespace kivo::sim
