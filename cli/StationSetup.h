// What one console run uses: the ini file read (with its warnings) and merged with
// the command line. No threads.
#pragma once

#include <cstdint>
#include <string>

#include "app/IniConfig.h"
#include "app/RunChoices.h"
#include "cli/CliOptions.h"
#include "connections/PeerFilter.h"

namespace kivo::cli {

struct StationSetup {
  int slots = 1;
  int port = 13579;
  int timeoutMs = 300000;
  int packetSize = 16384;
  int startAt = 1;   // start when this many devices are connected
  int maxWaitS = 0;  // 0: wait as long as it takes
  bool lineMode = false;
  std::uint32_t listenAddress = 0;  // host byte order, 0: every interface
  PeerFilter allowedPeers;
  RunChoices choices;
};

// Reads the ini file the options name (or NetKivo3.ini here). A missing default
// file, a file without a Title or a bad line are warned about (message boxes) and
// the run goes on; false (with error) when a file named by --ini cannot be read, or
// any file is too large. The packet size is judged with the rest of the selection
// (CheckRunSelection), since --packet-size may replace it.
bool LoadStationIni(const CliOptions& options, IniConfig* ini, std::string* error);

// The ini values with the options on top. False (with error) when the result
// cannot run: nothing selected, a file that cannot be read, more devices to wait
// for than slots, or TcpPort 1 (no listening socket).
bool BuildStationSetup(const CliOptions& options, const IniConfig& ini, StationSetup* setup,
                       std::string* error);

}  // namespace kivo::cli
