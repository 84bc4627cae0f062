#include "app/interrupt.h"

#include <csignal>
#include <cstdlib>

#include "platform/console.h"

namespace hv {
namespace {

StopFlag g_interrupted{false};
static_assert(StopFlag::is_always_lock_free, "the interrupt handler may only touch a lock-free flag");

extern "C" void on_interrupt(int) {
  // Only async-signal-safe work here: a lock-free store, or _Exit (the
  // console's code page is given back first; nothing on Linux, and on
  // Windows the handler runs on a thread of its own).
  if (g_interrupted.exchange(true)) {
    platform::restore_console();
    std::_Exit(kInterruptedExitCode);
  }
  // Where the handler is reset after one call (Windows), the default action
  // of the second Ctrl-C also ends the process.
  std::signal(SIGINT, on_interrupt);
}

}  // namespace

const StopFlag& stop_on_interrupt() {
  std::signal(SIGINT, on_interrupt);
  return g_interrupted;
}

}  // namespace hv
