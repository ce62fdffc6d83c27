// Checks, made by the front ends before any device is contacted, that a run can
// succeed: one chosen role file when it is chosen, and the whole selection when a
// run starts. Each refusal comes with a text for the operator that names the role
// (or the setting) and the reason. Toolkit-free; no shared state, any thread.
#pragma once

#include <string>

#include "app/RunChoices.h"

namespace kivo {

struct Readiness {
  bool ok = true;
  std::string reason;  // empty when ok
  explicit operator bool() const { return ok; }
};

// A file chosen for role: it exists and can be read, its name is a kind the sessions
// read (tar, bin, md5, smd) and, for a tar package (with or without an MD5
// trailer), its headers are sound and list at least one image besides a partition
// table, and a partition table inside it is usable. A compressed file (".gz",
// ".tgz") is checked by its name after decompression only; its decompressed file is
// to be checked again. The MD5 digest itself is not computed here.
Readiness CheckRoleFile(int role, const std::string& path);

// The selection when a run starts: the packet size is usable (PacketSizeWarning
// has nothing to say about it); unless the run only
// reads device information or the program is a one-click build, every ticked role
// has a file that passes CheckRoleFile, and with Re-Partition ticked the partition
// table comes from a package or from a usable partition table file.
Readiness CheckRunSelection(const RunChoices& choices, int packetSize);

}  // namespace kivo
