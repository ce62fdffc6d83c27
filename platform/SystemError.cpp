/*
 * Reads and clears errno, which each thread keeps separately.
 */
#include "platform/SystemError.h"

#include <cerrno>

namespace platform {

void ClearSystemError() { errno = 0; }

int LastSystemError() { return errno; }

}  // namespace platform
