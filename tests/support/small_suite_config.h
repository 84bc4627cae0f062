#pragma once
// The whole suite shrunk to test size: every section runs its real code paths
// on milliseconds of work and small buffers, files and render targets.

#include <filesystem>

#include "bench/fps/fps_test_config.h"
#include "suite/suite_config.h"

namespace hv::testing {

inline SuiteConfig small_suite_config(const std::filesystem::path& root = "/") {
  SuiteConfig c;
  c.root = root;
  c.preflight.load_samples = 2;
  c.preflight.sample_interval = std::chrono::milliseconds(1);
  // One small render target; the FPS tests cover all three resolutions.
  c.fps = small_fps_config();
  c.fps.resolutions.resize(1);
  return c;
}

}  // namespace hv::testing
