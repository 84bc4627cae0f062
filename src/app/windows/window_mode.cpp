#include "app/window_mode.h"

#include <cstdio>

namespace hv {

// The Windows program has no main window yet: window mode fails as a window
// that cannot open does, and points at the terminal modes, which work.
int run_window_mode(const CommandLine&) {
  std::fputs("could not open the window: the window is not part of this build yet\n", stderr);
  std::fputs("This build needs a desktop session. Use --cli for a terminal report.\n", stderr);
  return 1;
}

}  // namespace hv
