#include "firmware/PackageMd5.h"

#include <cctype>
#include <mutex>

#include "firmware/CMD5.h"
#include "firmware/CMD5Buffer.h"
#include "platform/File.h"

namespace kivo {
namespace {

constexpr char kNoMemory[] = "There is no memory.";
constexpr char kInvalid[] = "MD5 hash value is invalid";

// md5sum's line: digest, two spaces, the name without ".md5", a line feed. With the
// name n bytes long including ".md5": 32 + 2 + (n - 4) + 1 = n + 31.
constexpr std::uint64_t kTrailerExtra = kMd5DigestChars + 2 - 4 + 1;

// Serialises checks for the life of the process (one buffer at a time).
std::mutex& CheckLock() {
  static std::mutex lock;
  return lock;
}

std::string_view BaseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool SameDigestIgnoringCase(std::string_view computed, const char* expected) {
  if (computed.size() < kMd5DigestChars) return false;
  for (std::size_t i = 0; i < kMd5DigestChars; ++i) {
    auto a = static_cast<unsigned char>(computed[i]);
    auto b = static_cast<unsigned char>(expected[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

void Log(const Md5LogSink& log, const char* line) {
  if (log) log(line);
}

}  // namespace

std::optional<std::uint64_t> Md5PayloadLength(std::uint64_t fileLength,
                                              std::string_view fileName) {
  const std::uint64_t trailer = fileName.size() + kTrailerExtra;
  if (fileLength < trailer) return std::nullopt;
  return fileLength - trailer;
}

bool VerifyPackageMd5(const std::string& path, const Md5LogSink& log,
                      std::size_t bufferBytes, const FileBytesSink& wholeFile) {
  std::lock_guard<std::mutex> hold(CheckLock());

  platform::File file;
  const std::int64_t size = file.OpenRead(path) ? file.Size() : -1;
  if (size < 0) return false;

  // The payload boundary comes from the length and the name alone; a file too short
  // to hold its trailer cannot match, and nothing of it is read.
  auto payload = Md5PayloadLength(static_cast<std::uint64_t>(size), BaseName(path));
  if (!payload) {
    Log(log, kInvalid);
    return false;
  }

  std::string computed;
  bool shortRead = false;
  {
    CMD5Buffer buffer(bufferBytes);
    if (buffer.Data() == nullptr) {
      Log(log, kNoMemory);
      return false;
    }
    computed = CMD5().FileDigest(file.Descriptor(), buffer.Data(), buffer.Size(), *payload,
                                 &shortRead, wholeFile);
  }

  // The trailer is read whole (its length is bounded by the name's) when another
  // digest wants every byte; the check itself needs its first 32 only.
  const std::size_t trailerBytes =
      wholeFile ? static_cast<std::size_t>(static_cast<std::uint64_t>(size) - *payload)
                : kMd5DigestChars;
  std::string trailer(trailerBytes, '\0');
  bool ok = !shortRead &&
            file.ReadAt(*payload, trailer.data(), trailer.size()) ==
                static_cast<std::int64_t>(trailer.size()) &&
            SameDigestIgnoringCase(computed, trailer.c_str());
  if (ok && wholeFile) {
    wholeFile(reinterpret_cast<const unsigned char*>(trailer.data()), trailer.size());
  }
  if (!ok) Log(log, kInvalid);
  return ok;
}

}  // namespace kivo
