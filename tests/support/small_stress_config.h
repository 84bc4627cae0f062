#pragma once
// Stability-test rounds of a few milliseconds over small buffers, for tests
// of the mechanism rather than the machine. The GPU part is shrunk too (a
// kernel of a few workgroups, a 256 KiB copy, the raster scene's cubes at a
// 64x36 target) but left off: its tests, on the device, turn it on.

#include "support/small_gpu_config.h"
#include "suite/stress.h"

namespace hv::testing {

inline void shrink_stress(StressConfig& c) {
  c.workers = 2;
  c.kernel_seconds = 0.002;
  c.ram_bytes = 1 << 20;
  c.ram_seconds = 0.002;
  c.sections.gpu = false;
  c.gpu = small_gpu_config();
  c.gpu_seconds = 0.01;
  c.gpu_copy_bytes = 256 << 10;
  c.raster_seconds = 0.01;
  c.raster.resolution = {"1080p", 64, 36};
  c.raster.instances = 512;
  c.reference_seeds = 2;
  c.sample_seconds = 0.05;
}

}  // namespace hv::testing
