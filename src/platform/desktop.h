#pragma once
// Handing an address to the desktop, which opens it with the user's default
// program (a browser for https). The address is passed as one argument and
// never through a shell.

#include <functional>
#include <string>

namespace hv::platform {

// Called at most once with the desktop's failure code: synchronously when
// the desktop's opener cannot be started (or the address is refused), else
// from a thread of its own once the opener has finished. The code is the
// opener's own: xdg-open's exit status on Linux, the shell's result of 32 or
// less on Windows.
using DesktopFailure = std::function<void(int code)>;

// Starts opening `address` and returns at once; success is silent.
void open_with_desktop(const std::string& address, DesktopFailure on_failure);

}  // namespace hv::platform
