#pragma once
// Ctrl-C during a terminal run: the first asks the run to stop at its next
// boundary (the partial report is printed), a second ends the process at
// once.

#include "core/progress.h"

namespace hv {

// The exit code of a run stopped by Ctrl-C, and of the process ended by a
// second one (128 + SIGINT, as shells report it).
inline constexpr int kInterruptedExitCode = 130;

// Installs the handler and returns the flag it sets. The flag lives as long
// as the process.
const StopFlag& stop_on_interrupt();

}  // namespace hv
