#pragma once
// The whole suite shrunk to test size: every section runs its real code paths
// on milliseconds of work and small buffers, files and render targets.

#include <filesystem>

#include "bench/fps/fps_test_config.h"
#include "suite/suite_config.h"
#include "support/small_disk_config.h"
#include "support/small_gpu_config.h"
#include "support/scripted_processor.h"

namespace hv::testing {

inline SuiteConfig small_suite_config(const std::filesystem::path& root = "/") {
  SuiteConfig c;
  c.root = root;
  c.preflight.load_samples = 1;
  c.preflight.sample_interval = std::chrono::milliseconds(1);
  // Tests share the machine with each other: a run is quiet unless a test
  // scripts other work.
  c.sample_processor = scripted_processor({});
  c.cpu.target_seconds = 0.001;
  c.ram.bytes = 1 << 20;
  c.cpu_sustained.window_seconds = 0.001;
  c.cpu_sustained.windows = 3;
  c.latency.ladder_bytes = {16 << 10, 256 << 10};
  c.latency.tiers = {{"l1", 32 << 10}, {"l2", 256 << 10}};
  c.latency.tier_run_seconds = 0.001;
  c.latency.sweep_bytes = {8 << 10, 64 << 10};
  c.cpu_pack.window_seconds = 0.001;
  c.inference.window_seconds = 0.001;
  c.disk = small_disk_config();
  c.gpu = small_gpu_config();
  // One small render target; the FPS tests cover all three resolutions.
  c.fps = small_fps_config();
  c.fps.resolutions.resize(1);
  return c;
}

}  // namespace hv::testing
