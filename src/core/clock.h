#pragma once
// The monotonic clock of the timed measurements, in seconds. Measurements take
// it as a parameter: the program always passes the steady clock; a test may
// pass one that advances a fixed step at every reading, which fixes how many
// operations each time-boxed window performs and so makes the data trails of
// the windows reproducible.

#include <functional>

namespace hv {

using SecondsClock = std::function<double()>;

// std::chrono::steady_clock in seconds.
double steady_seconds();

}  // namespace hv
