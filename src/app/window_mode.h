#pragma once
// Window mode, as far as this build has a main window.

#include "app/command_line.h"

namespace hv {

// Opens the main window with the standard suite and returns the process's
// exit code.
int run_window_mode(const CommandLine& cl);

}  // namespace hv
