#pragma once
// Sizes, counts and durations of every measurement. The defaults are the
// standard run; the program always uses them, tests shrink them.

#include <chrono>
#include <filesystem>

#include "bench/fps/fps_config.h"

namespace hv {

struct PreflightConfig {
  int load_samples = 5;
  std::chrono::milliseconds sample_interval{1000};
};

struct SuiteConfig {
  // Root of the system fact sources ("/" in the program, a fixture tree in tests).
  std::filesystem::path root = "/";
  PreflightConfig preflight;
  FpsConfig fps;
};

}  // namespace hv
