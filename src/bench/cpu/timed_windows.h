#pragma once
// Time-boxed windows: operations start while the window's wall time is below
// its length, and the one running at the end completes and counts.
//
// Only the operation itself is timed. The bookkeeping a kernel does after each
// operation (feeding its data trail) runs between two clock reads that are
// left out of the window's time: for 64 KiB of AES output, hashing the trail
// costs several times the encryption, and timing it would turn the cipher's
// rate into the hash's.

#include <algorithm>
#include <vector>

#include "core/stats.h"

namespace hv {

struct WindowSamples {
  std::vector<double> rates;    // amount per second of operation time, in window order
  std::vector<double> seconds;  // operation time of each window, floored at 1e-9 s
};

// now() returns seconds on a monotonic clock; operation() does one timed
// operation and returns its amount; record() does the untimed bookkeeping.
template <class Now, class Operation, class Record>
WindowSamples run_timed_windows(int windows, double window_seconds, Now&& now, Operation&& operation,
                                Record&& record) {
  WindowSamples out;
  out.rates.reserve(windows);
  out.seconds.reserve(windows);
  for (int w = 0; w < windows; ++w) {
    const double start = now();
    double busy = 0;
    double amount = 0;
    for (double t = start; t - start < window_seconds; t = now()) {
      amount += operation();
      busy += now() - t;
      record();
    }
    const double time = std::max(busy, kTimeFloorSeconds);
    out.rates.push_back(amount / time);
    out.seconds.push_back(time);
  }
  return out;
}

}  // namespace hv
