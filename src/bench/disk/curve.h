#pragma once
// The per-interval throughput curve of the sustained write.

#include <cstdint>
#include <vector>

#include "core/run_report.h"

namespace hv {

class ThroughputCurve {
 public:
  explicit ThroughputCurve(double interval_seconds) : interval_seconds_(interval_seconds) {}

  // Called after every transfer with the time since the start and the bytes
  // written so far. A point is taken whenever the whole intervals elapsed
  // reach the number of points, so the first transfer always makes point 1
  // and a gap longer than an interval is caught up one transfer at a time.
  void record(double elapsed_seconds, uint64_t total_bytes);

  const std::vector<CurvePoint>& points() const { return points_; }

 private:
  double interval_seconds_;
  double last_seconds_ = 0;
  uint64_t last_bytes_ = 0;
  std::vector<CurvePoint> points_;
};

}  // namespace hv
