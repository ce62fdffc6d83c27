// Counts the sessions of this process that are in their download step, for the
// choices that depend on how many devices are being written at once (how large
// pieces leave the station: transfer::SendsFromMapping). Any thread may use it.
#pragma once

namespace kivo {

// Counts itself from construction to destruction.
class RunningTransfers {
 public:
  RunningTransfers();
  ~RunningTransfers();
  RunningTransfers(const RunningTransfers&) = delete;
  RunningTransfers& operator=(const RunningTransfers&) = delete;

  // How many exist right now.
  static int Count();
};

}  // namespace kivo
