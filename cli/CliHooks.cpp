#include "cli/CliHooks.h"

namespace kivo::cli {

CliHooks MakeCliHooks() {
  CliHooks hooks;
  // Package checks, decompression and indicator lamps register here.
  return hooks;
}

}  // namespace kivo::cli
