#pragma once
// Stability-test rounds of a few milliseconds over small buffers, for tests
// of the mechanism rather than the machine. The GPU part has tests of its own,
// on the device.

#include "suite/stress.h"

namespace hv::testing {

inline void shrink_stress(StressConfig& c) {
  c.workers = 2;
  c.kernel_seconds = 0.002;
  c.ram_bytes = 1 << 20;
  c.ram_seconds = 0.002;
  c.sections.gpu = false;
  c.reference_seeds = 2;
  c.sample_seconds = 0.05;
}

}  // namespace hv::testing
