// Builds a one-click executable: a copy of a program with firmware files, an
// optional partition table and a trailer appended. The copy still runs, and its
// sessions read their images from it. Single-threaded tool code.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "PackLayout.h"

namespace kivo::oneclick {

struct PackOptions {
  std::string executable;
  std::string output;
  std::array<std::string, kPackRoles> roleFiles;  // by ImageRole; empty: no file
  std::string pitFile;                            // empty: no partition table
  bool rePartition = false;
  bool autoReboot = false;
  bool efsClear = false;
  bool bootUpdate = false;
};

// Writes options.output. false with *error set when an input is unusable, the
// program is already a one-click executable, re-partition has no table to send,
// or the result would be 4 GiB or more; nothing is left at output then. Choices
// that are allowed but probably not meant are added to *warnings.
bool PackOneClick(const PackOptions& options, std::string* error,
                  std::vector<std::string>* warnings);

}  // namespace kivo::oneclick
