/*
 * Turns the running byte total of a write into throughput points, each averaged over the time
 * since the previous one.
 */
#include "bench/disk/curve.h"

#include <algorithm>
#include <cmath>

#include "core/stats.h"

namespace hv {

void ThroughputCurve::record(double elapsed_seconds, uint64_t total_bytes) {
  const double whole_intervals = std::floor(elapsed_seconds / std::max(interval_seconds_, kTimeFloorSeconds));
  // With 1 s intervals and two points taken, 1.9 s returns here and 2.0 s adds point 3.
  if (whole_intervals < static_cast<double>(points_.size())) return;
  const double span = std::max(elapsed_seconds - last_seconds_, kTimeFloorSeconds);
  const double mbs = static_cast<double>(total_bytes - last_bytes_) / span / 1e6;
  points_.push_back({static_cast<uint32_t>(points_.size() + 1), mbs});
  last_seconds_ = elapsed_seconds;
  last_bytes_ = total_bytes;
}

}  // namespace hv
