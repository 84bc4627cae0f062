#pragma once
// Durations and counts of the CPU measurements. Defaults are the standard run.

#include "core/clock.h"

namespace hv {

struct CpuBurstConfig {
  double target_seconds = 1.7;  // length of one timed run
  int timed_runs = 3;
};

struct CpuSustainedConfig {
  double window_seconds = 5.0;  // calibration target of one window
  int windows = 13;             // window 0 is the warm-up and is not recorded
};

struct CpuPackConfig {
  double window_seconds = 1.7;
  int windows = 3;
  SecondsClock clock = steady_seconds;
};

struct InferenceConfig {
  double window_seconds = 1.7;
  int windows = 3;
};

}  // namespace hv
