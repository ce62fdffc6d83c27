// The check of a firmware package that carries an md5sum trailer (a name ending in
// ".md5"): the digest of everything before the trailer must equal the digest that
// the trailer holds.
//
// Callable from any thread: one process-wide lock lets one check run at a time, so
// at most one read buffer exists. The check blocks its caller for the whole digest.
//
// Front ends route the log lines to their own log view: the Qt window and the console
// pass a sink that sends each line as UM_LOG (socket -1, device id -1, integers 0, 0)
// to their window, for example the one Md5LogToWindow (PackageMd5Log.h) returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "firmware/CMD5.h"

namespace kivo {

// Receives each log line of a check, without line ending, on the checking thread.
using Md5LogSink = std::function<void(const std::string& line)>;

// Size of the buffer a check reads through: 100 MiB.
constexpr std::size_t kMd5BufferBytes = 104857600;
// Hex digits of a digest in the trailer.
constexpr std::size_t kMd5DigestChars = 32;

// Length of the payload of a package file of fileLength bytes named fileName (no
// folder, with its ".md5"): the trailer is the md5sum line for the name without
// ".md5", which takes fileName.size() + 31 bytes. nullopt when the file is shorter
// than its trailer.
[[nodiscard]] std::optional<std::uint64_t> Md5PayloadLength(std::uint64_t fileLength,
                                              std::string_view fileName);

// Checks the package at path (UTF-8). True when it opens and the digest of its
// payload equals the trailer's 32 digits (compared ignoring case). Failures:
//   cannot open (or a folder)                false, no line
//   the read buffer cannot be mapped         "There is no memory.", false
//   digest differs, file shorter than its
//   trailer, or the file ends or fails
//   before the payload has been read         "MD5 hash value is invalid", false
// bufferBytes is the read buffer's size; callers other than tests keep the default.
// wholeFile, when set, receives every byte of the file in order (payload, then
// trailer) from the check's own read, for a second digest of the file without a
// second read; what it received describes the file only when the check returns true.
[[nodiscard]] bool VerifyPackageMd5(const std::string& path, const Md5LogSink& log,
                      std::size_t bufferBytes = kMd5BufferBytes,
                      const FileBytesSink& wholeFile = {});

}  // namespace kivo
