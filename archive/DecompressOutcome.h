// What became of one decompression, as the decompressor, the worker and RunGunzip
// report it to a front end. A front end uses the output file only when it succeeded;
// otherwise no output is left behind and `reason` is the text to show the operator.
// A plain value: copy it to any thread.
#pragma once

#include <string>

namespace kivo {

enum class DecompressStatus {
  kSucceeded,  // the output is complete and its checks passed; the input was deleted
  kFailed,     // bad or unreadable input, or the output could not be written
  kCancelled,  // stopped on request before its end
};

struct DecompressOutcome {
  DecompressStatus status = DecompressStatus::kFailed;
  // The line written on stderr for this outcome, without its newline: why it failed
  // or was cancelled, or a warning on a success (trailing garbage); empty on a clean
  // success. A cancel before the decompression began writes nothing and says
  // "gunzip canceled".
  std::string reason;

  bool Succeeded() const { return status == DecompressStatus::kSucceeded; }
};

}  // namespace kivo
