// The reason a library call left behind when it reports only that it failed (the
// C library's streams, the HTTP server's bind): the one place outside the calls of
// this folder where errno is read. Per thread, like errno itself.
#pragma once

namespace platform {

// Forgets an earlier reason, before a call whose own reason is wanted.
void ClearSystemError();
// The reason the last failed call on this thread left; 0 when none did.
[[nodiscard]] int LastSystemError();

}  // namespace platform
