// The checks the packer makes on each file before it embeds it, so that a
// one-click executable never carries a file its sessions would refuse. Pure
// reads of the files; single-threaded tool code.
#pragma once

#include <cstdint>
#include <string>

namespace kivo::oneclick {

struct EmbeddedFile {
  std::string path;
  std::string name;         // the file name without folder: stored in the directory
  std::int16_t kind = 0;    // OneClickKind, chosen from the name
  std::uint64_t size = 0;
  bool carriesPit = false;  // a tar member whose name ends in "PIT"
};

// Inspects a role's file: ".tar" is a tar package, ".md5" a tar package with MD5
// trailer (verified here), anything else a raw binary. false with *error set when
// the file cannot be read, is empty, has a name the directory or the partition
// table cannot hold, or is a package the sessions would refuse.
bool InspectRoleFile(const std::string& path, EmbeddedFile* file, std::string* error);

}  // namespace kivo::oneclick
