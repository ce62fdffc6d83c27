// Files for tests that make their fixtures with the real tools (gzip, compress, tar,
// md5sum): reading and writing whole files, running a shell command, sample data.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace kivo::test {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteBytes(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

inline bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Equal byte strings; on a difference, the sizes and the first differing offset
// instead of both strings.
inline ::testing::AssertionResult SameBytes(const std::string& actual,
                                            const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << actual.size() << " bytes, expected "
                                      << expected.size() << "; first difference at " << at;
}

// Writes all of data to descriptor fd; false when a write fails.
inline bool WriteAllBytes(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Runs command with /bin/sh in folder dir; true when it exits with 0.
inline bool Shell(const std::string& dir, const std::string& command) {
  std::string line = "cd '" + dir + "' && { " + command + " ; }";
  return std::system(line.c_str()) == 0;
}

// Deterministic bytes that look like firmware: runs of text, of noise and of zeros,
// so that both compressors find something to do and something they cannot shrink.
inline std::string SampleBytes(std::size_t size, std::uint32_t seed) {
  static constexpr char kWords[] = "partition boot modem cache system recovery kernel ";
  std::string out;
  out.reserve(size);
  std::uint32_t state = seed * 2654435761u + 1;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  while (out.size() < size) {
    std::size_t run = 200 + next() % 3000;
    switch (next() % 3) {
      case 0:
        for (std::size_t i = 0; i < run; ++i) out += kWords[(i + next() % 7) % (sizeof kWords - 1)];
        break;
      case 1:
        for (std::size_t i = 0; i < run; ++i) out += static_cast<char>(next());
        break;
      default:
        out.append(run, '\0');
        break;
    }
  }
  out.resize(size);
  return out;
}

}  // namespace kivo::test
