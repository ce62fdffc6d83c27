// What this process holds right now: open descriptors, threads, resident memory.
#pragma once

#include <dirent.h>

#include <fstream>
#include <string>

namespace kivo::test {

// Skips every name that starts with '.', which drops "." and ".."; -1 when the folder cannot be
// opened.
inline int CountEntries(const char* folder) {
  DIR* dir = opendir(folder);
  if (dir == nullptr) return -1;
  int n = 0;
  while (const dirent* entry = readdir(dir)) n += entry->d_name[0] == '.' ? 0 : 1;
  closedir(dir);
  return n;
}

// The count includes the descriptor opendir holds while reading, so compare counts only with each
// other.
inline int OpenDescriptors() { return CountEntries("/proc/self/fd"); }
inline int Threads() { return CountEntries("/proc/self/task"); }

inline long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // std::stol skips the spaces after "VmRSS:" and stops at the unit; -1 when no such line
    // exists.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace kivo::test
