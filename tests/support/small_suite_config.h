#pragma once
// The whole suite shrunk to test size: every section runs its real code paths
// on milliseconds of work and small buffers, files and render targets.

#include <filesystem>

#include "suite/suite_config.h"
#include "support/small_disk_config.h"

namespace hv::testing {

inline SuiteConfig small_suite_config(const std::filesystem::path& root = "/") {
  SuiteConfig c;
  c.root = root;
  c.preflight.load_samples = 2;
  c.preflight.sample_interval = std::chrono::milliseconds(1);
  c.disk = small_disk_config();
  return c;
}

}  // namespace hv::testing
