// sha256sum's digest of a file, for tests that compare the station's SHA-256 with
// the tool's.
#pragma once

#include <cstdio>
#include <string>

namespace kivo::test {

// 64 lower-case hex digits; "" when sha256sum cannot be run or reads nothing.
inline std::string Sha256Sum(const std::string& path) {
  const std::string command = "sha256sum '" + path + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  char digest[65] = {};
  if (pipe) {
    if (std::fread(digest, 1, 64, pipe) != 64) digest[0] = '\0';
    pclose(pipe);
  }
  return digest;
}

}  // namespace kivo::test
